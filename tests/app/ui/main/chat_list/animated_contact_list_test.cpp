#include "composition/providers/ui_providers.h"
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/tables/message_table.h"
#include "data/repository/default_contact_repository.h"
#include "data/services/active_sends_tracker.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_manager.h"
#include "state/share_notifier.h"
#include "support/fakes/fake_media_cache.h"
#include "support/registry/registry_fixture.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/chat/chat_screen.h"
#include "ui/components/navigator.h"
#include "ui/main/chat_list/animated_contact_list.h"
#include "ui/main/chat_list/contact_list_view.h"
#include "ui/main/contacts/contact_inline_menu.h"
#include "velorin_app.h"
#include "support/shared_contacts.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>

#include <QToolButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// Profile photos the test has put in, found by the list's avatars.
class PhotoFiles : public test::FakeMediaCache {
public:
    std::optional<QString> profilePhotoPath(const QString &phone) override {
        const auto found = files.constFind(phone);
        return found == files.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }
    QHash<QString, QString> files;
};

Contact chat(const QString &phone, const QString &name, qint64 unread = 0) {
    Contact contact;
    contact.phone = phone;
    contact.name = name;
    contact.unreadCount = unread;
    contact.lastMessageTime = QDateTime(QDate(2026, 12, 14), QTime(7, 3));
    return contact;
}

const QString kAnna = QStringLiteral("420777000001");
const QString kBob = QStringLiteral("420777000002");
const QString kGroup = QStringLiteral("group_family");

class AnimatedContactListTest : public test::RegistryRootTest {
protected:
    void SetUp() override {
        RegistryRootTest::SetUp();
        makeRegistry();
        photos = std::make_shared<PhotoFiles>();
        providers->entries.mediaCache.override(photos);
        makeRoot();
        list = new AnimatedContactList(*providers, *root, root.get());
        list->setGeometry(0, 0, 440, 600);
        contacts = {chat(kAnna, QStringLiteral("Anna Nováková"), 2), chat(kBob, QString()), chat(kGroup, QStringLiteral("Family"))};
        contacts[2].isGroup = true;
        list->setContacts(test::shared(contacts));
    }

    void storeMessage(const QString &id, const QString &chatId, const QString &text, QTime time,
                      std::optional<QString> imageUrl = std::nullopt) {
        auto record = MessageEntryCompanion::insert(id, chatId, chatId, text,
                                                    QDateTime(QDate(2026, 12, 14), time).toMSecsSinceEpoch());
        record.imageUrl = imageUrl;
        test::waitFor(database->messageDao().insertMessage(record));
    }

    UiSettings &settings() { return *providers->uiSettings(); }

    std::shared_ptr<PhotoFiles> photos;
    AnimatedContactList *list = nullptr;
    QList<Contact> contacts;
};

TEST_F(AnimatedContactListTest, ATapOpensThePaneWhenWideAPageWhenNarrowAndChoosesWhileSharing) {
    root->resize(1000, 700);
    const auto depth = root->navigator()->depth();
    list->tap(kAnna);
    ASSERT_TRUE(settings().selectedChatContact().get());
    EXPECT_EQ(settings().selectedChatContact().get()->phone, kAnna);
    EXPECT_EQ(root->navigator()->depth(), depth);

    settings().selectedChatContact().set(std::nullopt);
    root->resize(799, 700);
    list->tap(kGroup);
    EXPECT_FALSE(settings().selectedChatContact().get());
    ASSERT_EQ(root->navigator()->depth(), depth + 1);
    const auto *page = qobject_cast<ChatScreen *>(root->navigator()->top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->contact().phone, kGroup);

    providers->share()->setText(QStringLiteral("shared"));
    list->tap(kBob);
    list->tap(kAnna);
    list->tap(kBob);
    EXPECT_EQ(providers->share()->state().get().selectedIds, QSet<QString>{kAnna});
    list->longPress(kAnna);
    EXPECT_FALSE(settings().expandedContactPhone().get());
    EXPECT_EQ(list->lookOf(kAnna).shareSelected, std::optional<bool>(true));
    EXPECT_EQ(list->lookOf(kBob).shareSelected, std::optional<bool>(false));
    EXPECT_EQ(root->navigator()->depth(), depth + 1);
    EXPECT_FALSE(settings().selectedChatContact().get());

    // The chat page opened from the list leaves by its own back button.
    auto *back = root->navigator()->top()->findChild<QToolButton *>(QStringLiteral("chatBack"));
    ASSERT_NE(back, nullptr);
    back->click();
    EXPECT_EQ(root->navigator()->depth(), depth);
}

TEST_F(AnimatedContactListTest, ALongPressOpensOneMenuUnderItsRowAndATapOnThatRowDoesNothing) {
    root->resize(1000, 700);
    root->show();
    list->longPress(kAnna);
    EXPECT_EQ(settings().expandedContactPhone().get(), std::optional<QString>(kAnna));
    ASSERT_NE(list->openMenu(), nullptr);
    QCoreApplication::processEvents();
    const QRect row = list->view()->visualRect(list->view()->model()->index(0, 0));
    EXPECT_EQ(list->openMenu()->mapTo(list->view()->viewport(), QPoint(0, 0)).y(),
              row.top() + ContactTilePainter().rowHeight());

    list->tap(kAnna);
    EXPECT_FALSE(settings().selectedChatContact().get());
    EXPECT_EQ(settings().expandedContactPhone().get(), std::optional<QString>(kAnna));

    QPointer<ContactInlineMenu> first = list->openMenu();
    list->longPress(kBob);
    EXPECT_EQ(settings().expandedContactPhone().get(), std::optional<QString>(kBob));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(list->openMenu(), nullptr);

    list->longPress(kBob);
    EXPECT_FALSE(settings().expandedContactPhone().get());
    EXPECT_EQ(list->openMenu(), nullptr);
}

void sendMouse(QWidget *target, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST_F(AnimatedContactListTest, AClickTapsARightClickOpensTheMenuAndHoverShowsOnlyWhenWide) {
    root->resize(1000, 700);
    root->show();
    QCoreApplication::processEvents();
    auto *viewport = list->view()->viewport();
    const QPoint first = list->view()->visualRect(list->view()->model()->index(0, 0)).center();
    const QPoint second = list->view()->visualRect(list->view()->model()->index(1, 0)).center();
    sendMouse(viewport, QEvent::MouseButtonPress, first, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseButtonRelease, first, Qt::LeftButton);
    ASSERT_TRUE(settings().selectedChatContact().get());
    EXPECT_EQ(settings().selectedChatContact().get()->phone, kAnna);
    sendMouse(viewport, QEvent::MouseButtonPress, second, Qt::RightButton);
    EXPECT_EQ(settings().expandedContactPhone().get(), std::optional<QString>(kBob));

    sendMouse(viewport, QEvent::MouseMove, second, Qt::NoButton);
    EXPECT_TRUE(test::waitUntil([&] { return list->lookOf(kBob).fill == ContactTileHighlight::colorsOf(
                                                  ContactTileHighlight::State::hovered).fill; }));
    root->resize(600, 700);
    settings().expandedContactPhone().set(std::nullopt);
    EXPECT_TRUE(test::waitUntil([&] { return list->lookOf(kBob).fill.alpha() == 0; }));
}

TEST_F(AnimatedContactListTest, RowsShowTheNewestMessagePresenceAndRunningSends) {
    storeMessage(QStringLiteral("m1"), kAnna, QStringLiteral("first"), QTime(6, 0));
    storeMessage(QStringLiteral("m2"), kAnna, QStringLiteral("look"), QTime(7, 3), QStringLiteral("https://x/p.jpg"));
    EXPECT_TRUE(test::waitUntil([&] { return list->lookOf(kAnna).secondLine.text == QStringLiteral("📷 Photo"); }));
    EXPECT_EQ(list->lookOf(kAnna).secondLine.time, QStringLiteral("07:03"));
    EXPECT_EQ(list->lookOf(kBob).secondLine.kind, TileSecondLine::Kind::none);
    // One unread message is enough for the dot.
    for (const qint64 unread : {0, 1, 2}) {
        contacts[0].unreadCount = unread;
        list->setContacts(test::shared(contacts));
        EXPECT_EQ(list->lookOf(kAnna).unread, unread > 0) << unread;
    }
    EXPECT_EQ(list->lookOf(kBob).title, kBob);

    auto *events = providers->webSocketManager()->events();
    events->publishTyping({true, kBob, std::nullopt});
    events->publishTyping({true, kGroup, kGroup});
    EXPECT_EQ(list->lookOf(kBob).presenceWord, QStringLiteral("typing…"));
    EXPECT_EQ(list->lookOf(kAnna).presenceWord, QStringLiteral("offline"));
    EXPECT_EQ(list->lookOf(kGroup).presenceWord, QString());

    providers->activeSends()->start(kAnna);
    EXPECT_EQ(list->lookOf(kAnna).secondLine.text, QStringLiteral("Sending..."));
    providers->activeSends()->finish(kAnna);
    EXPECT_EQ(list->lookOf(kAnna).secondLine.text, QStringLiteral("📷 Photo"));
}

TEST_F(AnimatedContactListTest, AFewTilesAsTheyArePainted) {
    QImage face(80, 80, QImage::Format_RGB32);
    face.fill(QColor(0xE0, 0x8E, 0x3A));
    const QString facePath = tempPath(QStringLiteral("face.png"));
    face.save(facePath);
    photos->files.insert(kAnna, facePath);
    settings().categoryColors().apply({{QStringLiteral("Práce"), qint64(0xFF2E7D32)}});

    auto all = contacts;
    all[0].photoUrl = QStringLiteral("https://server/api/uploads/anna.jpg");
    all[0].category = QStringLiteral("Práce");
    all[0].isLastMessageMine = false;
    all[1].mutedUntil = Contact::indefiniteMuteSentinel();
    all[1].isLastMessageMine = true;
    all[1].lastMessageStatus = MessageStatus::read;
    all[2].category = QStringLiteral("Rodina a přátelé z chalupy");
    all.append(chat(QStringLiteral("420777000004"), QStringLiteral("Petr Svoboda")));
    list->setContacts(test::shared(all));
    storeMessage(QStringLiteral("m1"), kAnna, QStringLiteral("Uvidíme se zítra?"), QTime(7, 3));
    storeMessage(QStringLiteral("m2"), kBob, QStringLiteral("Posílám ti ten dokument, co jsi chtěl včera večer"),
                 QTime(23, 59));
    storeMessage(QStringLiteral("m3"), kGroup, QStringLiteral("📄 Soubor"), QTime(12, 30));
    ASSERT_TRUE(test::waitUntil([&] { return !list->lookOf(kGroup).secondLine.text.isEmpty(); }));
    providers->webSocketManager()->events()->publishUserStatus({true, kBob});
    providers->activeSends()->start(QStringLiteral("420777000004"));
    root->resize(1000, 460);
    list->setGeometry(0, 0, 440, 460);
    settings().selectedChatContact().set(all[1]);
    // The main screen's dark background, which the list lets through.
    QPalette dark = list->palette();
    dark.setColor(QPalette::Window, QColor(0x12, 0x12, 0x14));
    list->setPalette(dark);
    list->setAutoFillBackground(true);
    root->show();
    // Past the highlight's fade.
    test::waitUntil([&] { return false; }, std::chrono::milliseconds(250));
    EXPECT_TRUE(list->lookOf(kAnna).photo.width() > 0);
    const QString path = test::saveScreenshot(list, QStringLiteral("chat_list_tiles"));
    EXPECT_FALSE(path.isEmpty());
    providers->activeSends()->finish(QStringLiteral("420777000004"));
}

} // namespace
} // namespace velorin
