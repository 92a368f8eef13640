#include "composition/providers/ui_providers.h"
#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"
#include "data/local/tables/message_table.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/live_chat_list.h"
#include "data/services/active_sends_tracker.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_manager.h"
#include "state/share_notifier.h"
#include "support/fakes/fake_media_cache.h"
#include "support/long_texts.h"
#include "support/manual_timers.h"
#include "support/registry/registry_fixture.h"
#include "support/screenshot.h"
#include "support/wait_for.h"
#include "ui/chat/chat_screen.h"
#include "ui/components/navigator.h"
#include "ui/main/chat_list/animated_contact_list.h"
#include "ui/main/chat_list/contact_list_model.h"
#include "ui/main/chat_list/contact_list_view.h"
#include "ui/main/contacts/contact_inline_menu.h"
#include "velorin_app.h"
#include "support/shared_contacts.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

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
        list = new AnimatedContactList(*providers, *root, timing(), root.get());
        list->setGeometry(0, 0, 440, 600);
        contacts = {chat(kAnna, QStringLiteral("Anna Nováková"), 2), chat(kBob, QString()), chat(kGroup, QStringLiteral("Family"))};
        contacts[2].isGroup = true;
        list->setContacts(test::shared(contacts));
    }

    virtual AnimatedContactList::Timing timing() { return {}; }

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

// The list on timers the test moves on by hand.
class AnimatedContactListStillTest : public AnimatedContactListTest {
protected:
    AnimatedContactList::Timing timing() override { return {timers.source(), timers.clock(0)}; }

    test::ManualTimers timers;
};

TEST_F(AnimatedContactListStillTest, AFewTilesAsTheyArePainted) {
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
    // Past the highlight's fade and every other move of the rows.
    timers.advance(std::chrono::seconds(1));
    EXPECT_TRUE(test::waitUntil([&] { return list->lookOf(kAnna).photo.width() > 0; }));
    const QString path = test::saveScreenshot(list, QStringLiteral("chat_list_tiles"));
    EXPECT_FALSE(path.isEmpty());
    providers->activeSends()->finish(QStringLiteral("420777000004"));
}

// A group named with a megabyte and a newest message of a megabyte: the
// row lays out and paints a bounded start of each, painted and resized as
// often as it may be, and shows both cut with an ellipsis.
TEST_F(AnimatedContactListTest, AMegabyteLongNameAndMessageHoldTheUiThreadNoLongerThanTheBound) {
    root->resize(1000, 460);
    list->setGeometry(0, 0, 440, 460);
    root->show();
    for (const auto &[name, text] : test::longTexts()) {
        SCOPED_TRACE(name);
        auto all = contacts;
        all[2].name = text;
        list->setContacts(test::shared(all));
        storeMessage(QStringLiteral("long ") + QLatin1String(name), kGroup, text, QTime(8, 0));
        const auto shows = [&](const QString &shown) { return shown.left(4) == text.left(4); };
        ASSERT_TRUE(test::waitUntil([&] {
            const auto look = list->lookOf(kGroup);
            return shows(look.title) && shows(look.secondLine.text);
        }));
        const auto look = list->lookOf(kGroup);
        const double ms = test::longestThreadCpuMsOf({
            [&] { list->grab(); },
            [&] { list->setGeometry(0, 0, 600, 460); },
            [&] { list->grab(); },
            [&] { list->lookOf(kGroup); },
        });
        EXPECT_LT(ms, test::kUiThreadBoundMs);
        for (const QString &shown : {look.title, look.secondLine.text}) {
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << "the cut is not marked";
            EXPECT_TRUE(text.startsWith(shown.chopped(1)));
        }
        list->setGeometry(0, 0, 440, 460);
    }
}

// Rows told apart by colour: each chat's photo is one plain colour, none of
// them a mix of two others, so a pixel of a row shows whose row it is and
// whether another row was painted into it.
class AnimatedContactListFramesTest : public AnimatedContactListTest {
protected:
    AnimatedContactList::Timing timing() override { return {timers.source(), timers.clock(0)}; }

    void SetUp() override {
        AnimatedContactListTest::SetUp();
        const QColor colors[] = {Qt::red, Qt::yellow, Qt::green, Qt::cyan, Qt::blue, Qt::magenta};
        contacts.clear();
        for (int i = 0; i < 6; ++i) contacts.append(chatWithFace(i, colors[i]));
        list->setContacts(test::shared(contacts));
        QPalette black = list->palette();
        black.setColor(QPalette::Window, Qt::black);
        list->setPalette(black);
        list->setAutoFillBackground(true);
        root->resize(1000, 700);
        list->setGeometry(0, 0, 440, 600);
        root->show();
        // Photos are decoded off the UI thread: every row shows its own before a frame is read.
        for (const Contact &contact : contacts)
            ASSERT_TRUE(test::waitUntil([&] { return list->lookOf(contact.phone).photo.width() > 0; }));
        QCoreApplication::processEvents();
        plainHeight = list->view()->visualRect(list->view()->model()->index(0, 0)).height();
        ASSERT_NO_FATAL_FAILURE(keepStillRows());
    }

    // The `i`-th chat, whose photo is all `color`.
    Contact chatWithFace(int i, const QColor &color) {
        const QString phone = QStringLiteral("42077700010") + QString::number(i);
        QImage face(80, 80, QImage::Format_RGB32);
        face.fill(color);
        const QString path = tempPath(phone + QStringLiteral(".png"));
        face.save(path);
        photos->files.insert(phone, path);
        Contact contact = chat(phone, QStringLiteral("Chat %1").arg(i));
        contact.photoUrl = QStringLiteral("https://server/api/uploads/") + phone + QStringLiteral(".jpg");
        colorOf.insert(contact.name, color);
        return contact;
    }

    // The rows' avatars stand in one column: down it, each pixel inside a
    // row is that row's colour faded over the black background, and every
    // pixel outside the rows is black. `frame` shows `shown` from its corner,
    // in pixels of the screen.
    std::string ghostIn(const QImage &frame, const QWidget *shown) const {
        const auto *view = list->view();
        const int x = 8 + 10 + ContactTilePainter::kAvatarSize / 2;
        for (int y = 0; y < view->viewport()->height(); ++y) {
            const QModelIndex row = view->indexAt(QPoint(x, y));
            const QColor own = row.isValid() ? colorOf.value(row.data().toString()) : QColor(Qt::black);
            const QPointF at = QPointF(view->viewport()->mapTo(shown, QPoint(x, y))) * frame.devicePixelRatio();
            const QColor painted = frame.pixelColor(at.toPoint());
            const int brightest = qMax(own.red(), qMax(own.green(), own.blue()));
            const double share =
                brightest == 0 ? 0 : double(qMax(painted.red(), qMax(painted.green(), painted.blue()))) / brightest;
            const auto off = [share](int paintedPart, int ownPart) { return qAbs(paintedPart - share * ownPart) > 12; };
            if (off(painted.red(), own.red()) || off(painted.green(), own.green()) || off(painted.blue(), own.blue()))
                return QStringLiteral("y %1 in the row of %2 shows %3")
                    .arg(y)
                    .arg(row.isValid() ? row.data().toString() : QStringLiteral("no chat"), painted.name())
                    .toStdString();
        }
        return {};
    }

    // A chat whose rows together take more than one row's height, or "": a
    // chat moving shows as one row shrinking where it was and one growing
    // where it goes, never as more than one row's worth.
    std::string chatShownAsMoreThanOneRow() const {
        const auto *view = list->view();
        const auto *model = view->model();
        QHash<QString, int> heightOf;
        for (int row = 0; row < model->rowCount(); ++row)
            heightOf[model->index(row, 0).data().toString()] += view->visualRect(model->index(row, 0)).height();
        // Each of the two rows' heights is rounded on its own.
        for (auto chat = heightOf.cbegin(); chat != heightOf.cend(); ++chat)
            if (chat.value() > plainHeight + 1)
                return QStringLiteral("%1 takes %2 px where a row is %3")
                    .arg(chat.key())
                    .arg(chat.value())
                    .arg(plainHeight)
                    .toStdString();
        return {};
    }

    // Frame by frame for `forMs`: by default through the row animation and past its end.
    void expectEveryFrameShowsOnlyOwnRows(qint64 forMs = ContactListModel::kRowAnimationMs +
                                                         2 * AnimatedContactList::kFrameInterval.count()) {
        QCoreApplication::processEvents();
        const auto frameTime = AnimatedContactList::kFrameInterval.count();
        for (qint64 at = 0; at <= forMs; at += frameTime) {
            // What the window shows, earlier frames and all, and the list painted afresh.
            const QImage screen = root->screen()->grabWindow(root->winId()).toImage();
            EXPECT_EQ(ghostIn(screen, root.get()), "") << "on screen at " << at << " ms";
            EXPECT_EQ(ghostIn(list->grab().toImage(), list), "") << "painted at " << at << " ms";
            EXPECT_EQ(chatShownAsMoreThanOneRow(), "") << "at " << at << " ms";
            EXPECT_EQ(rowPaintedOutsideItsSlot(screen, root.get()), "") << "on screen at " << at << " ms";
            EXPECT_EQ(rowPaintedOutsideItsSlot(list->grab().toImage(), list), "") << "painted at " << at << " ms";
            timers.advance(AnimatedContactList::kFrameInterval);
            QCoreApplication::processEvents();
        }
    }

    // The list follows the stored chats, the newest message first, as on the main screen.
    void followTheStoredList() {
        auto repository = providers->contactRepository();
        for (int i = 0; i < contacts.size(); ++i) {
            contacts[i].lastMessageTime = QDateTime(QDate(2026, 12, 14), QTime(7, 0)).addSecs(-60 * i);
            test::waitFor(repository->upsertContact(contacts[i]));
        }
        stream = providers->contactsStream();
        stream->listenChanges(list, [this](const ChatListChange &change) {
            if (change.whole) list->setContacts(*stream->value());
            else list->applyChange(change.placed, change.removed, *stream);
        });
        ASSERT_TRUE(test::waitUntil([&] { return stream->isComplete() && list->contacts().size() == contacts.size(); }));
        QCoreApplication::processEvents();
        timers.advance(std::chrono::milliseconds(ContactListModel::kRowAnimationMs));
        QCoreApplication::processEvents();
    }

    // Each chat's row as painted standing still, whole: what its slot shows
    // in every frame in which it stands still, wherever the slot is.
    void keepStillRows() {
        const auto *view = list->view();
        const QImage painted = list->grab().toImage();
        const QPoint corner = view->viewport()->mapTo(list, QPoint(0, 0));
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            const QRect slot = view->visualRect(index).translated(corner);
            ASSERT_TRUE(list->rect().contains(slot)) << "row " << row << " is not wholly on screen";
            stillRows.insert(index.data().toString(), painted.copy(pixelsOf(slot, painted)));
        }
    }

    static QRect pixelsOf(const QRect &logical, const QImage &image) {
        const qreal ratio = image.devicePixelRatio();
        return QRectF(QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio).toRect();
    }

    // Where a row painted outside its own slot, or "": each row standing still
    // shows exactly its own tile, and below the last row the background shows.
    // `frame` shows `shown` from its corner.
    std::string rowPaintedOutsideItsSlot(const QImage &frame, const QWidget *shown) const {
        const auto *view = list->view();
        const auto *model = static_cast<const ContactListModel *>(view->model());
        const QRect viewport = view->viewport()->rect();
        const qreal ratio = frame.devicePixelRatio();
        const auto pixelAt = [&](QPoint at) {
            return frame.pixelColor((QPointF(view->viewport()->mapTo(shown, at)) * ratio).toPoint());
        };
        const auto differ = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) > 8 || qAbs(a.green() - b.green()) > 8 || qAbs(a.blue() - b.blue()) > 8;
        };
        int rowsEnd = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            const QRect slot = view->visualRect(index);
            rowsEnd = slot.bottom() + 1;
            const auto still = stillRows.constFind(index.data().toString());
            if (model->rowAt(row).phase != ContactListModel::Phase::steady || still == stillRows.constEnd()) continue;
            const QRect seen = slot & viewport;
            for (int y = seen.top(); y <= seen.bottom(); ++y)
                for (int x = seen.left(); x <= seen.right(); ++x) {
                    const QColor painted = pixelAt(QPoint(x, y));
                    const QColor own = still->pixelColor((QPointF(x, y - slot.top()) * ratio).toPoint());
                    if (differ(painted, own))
                        return QStringLiteral("x %1 y %2 in the still row of %3 shows %4 where the row shows %5")
                            .arg(x)
                            .arg(y)
                            .arg(index.data().toString(), painted.name(), own.name())
                            .toStdString();
                }
        }
        for (int y = qMax(0, rowsEnd); y < viewport.height(); ++y)
            for (int x = 0; x < viewport.width(); ++x) {
                const QColor painted = pixelAt(QPoint(x, y));
                if (differ(painted, Qt::black))
                    return QStringLiteral("x %1 y %2 below the rows shows %3").arg(x).arg(y).arg(painted.name()).toStdString();
            }
        return {};
    }

    // A message stored in the `index`-th chat at `at`, the newest of all: its chat comes to the top.
    void messageArrivesIn(int index, QTime at) {
        Contact chat = contacts[index];
        chat.lastMessage = QStringLiteral("new");
        chat.lastMessageTime = QDateTime(QDate(2026, 12, 14), at);
        test::waitFor(providers->contactRepository()->upsertContact(chat));
        ASSERT_TRUE(test::waitUntil([&] { return list->contacts().first()->phone == chat.phone; }));
    }

    test::ManualTimers timers;
    std::shared_ptr<LiveChatList> stream;
    QHash<QString, QColor> colorOf;
    // By chat, filled by `keepStillRows`.
    QHash<QString, QImage> stillRows;
    // The height of a row standing still.
    int plainHeight = 0;
};

// Through the whole list given again, as after a search.
TEST_F(AnimatedContactListFramesTest, AChatMovingToTheTopPaintsEachRowWithOnlyItsOwnChatInEveryFrame) {
    auto moved = contacts;
    moved[5].lastMessage = QStringLiteral("new");
    moved.move(5, 0);
    list->setContacts(test::shared(moved));
    // The moving chat's copy shrinking out below is a row of its own.
    ASSERT_EQ(list->view()->model()->rowCount(), contacts.size() + 1) << "the move was not animated";
    expectEveryFrameShowsOnlyOwnRows();
    EXPECT_EQ(test::valuesOf(list->contacts()), moved);
}

// Through the stored list, as a message arriving in the lowest chat moves it.
TEST_F(AnimatedContactListFramesTest, AMessageInTheLowestChatMovesItUpWithEachRowShowingOnlyItsOwnChat) {
    ASSERT_NO_FATAL_FAILURE(followTheStoredList());
    ASSERT_NO_FATAL_FAILURE(messageArrivesIn(5, QTime(7, 5)));
    ASSERT_EQ(list->view()->model()->rowCount(), contacts.size() + 1) << "the move was not animated";
    expectEveryFrameShowsOnlyOwnRows();
    ASSERT_EQ(list->contacts().size(), contacts.size());
    EXPECT_EQ(list->view()->model()->rowCount(), contacts.size());
    EXPECT_EQ(list->contacts().first()->lastMessage, QStringLiteral("new"));
}

// Messages arriving one after another in two chats, the first chat's row
// still growing in at the top when its next message moves it up again.
TEST_F(AnimatedContactListFramesTest, MessagesArrivingInTurnInTwoChatsShowEachChatAsOneRow) {
    ASSERT_NO_FATAL_FAILURE(followTheStoredList());
    ASSERT_NO_FATAL_FAILURE(messageArrivesIn(5, QTime(7, 5)));
    expectEveryFrameShowsOnlyOwnRows(48);
    ASSERT_NO_FATAL_FAILURE(messageArrivesIn(3, QTime(7, 6)));
    expectEveryFrameShowsOnlyOwnRows(48);
    ASSERT_NO_FATAL_FAILURE(messageArrivesIn(5, QTime(7, 7)));
    expectEveryFrameShowsOnlyOwnRows();
    QStringList order;
    for (const SharedContact &contact : list->contacts()) order.append(contact->name);
    EXPECT_EQ(order, QStringList({"Chat 5", "Chat 3", "Chat 0", "Chat 1", "Chat 2", "Chat 4"}));
    EXPECT_EQ(list->view()->model()->rowCount(), contacts.size());
}

// A list given and then taken back while its rows still move: the moved
// rows move once more, and a row still growing in may leave again.
TEST_F(AnimatedContactListFramesTest, AListTakenBackMidFlightShowsEachChatAsOneRow) {
    const struct {
        const char *what;
        QList<int> order;
    } cases[] = {
        {"the lowest chat moved to the top and back", {5, 0, 1, 2, 3, 4}},
        {"two chats swapped and swapped back", {0, 3, 2, 1, 4, 5}},
    };
    for (const auto &change : cases) {
        SCOPED_TRACE(change.what);
        QList<Contact> changed;
        for (const int index : change.order) changed.append(contacts.at(index));
        list->setContacts(test::shared(changed));
        expectEveryFrameShowsOnlyOwnRows(112);
        list->setContacts(test::shared(contacts));
        expectEveryFrameShowsOnlyOwnRows();
        EXPECT_EQ(test::valuesOf(list->contacts()), contacts);
        EXPECT_EQ(list->view()->model()->rowCount(), contacts.size());
    }
}

// A search typed while a chat moves hides it and others, and cleared while they still leave.
TEST_F(AnimatedContactListFramesTest, ASearchTypedAndClearedWhileAChatMovesShowsEachChatOnce) {
    auto moved = contacts;
    moved.move(4, 0);
    const auto all = test::shared(moved);
    list->setContacts(all);
    expectEveryFrameShowsOnlyOwnRows(96);
    list->setContacts({all.at(1), all.at(3)});
    expectEveryFrameShowsOnlyOwnRows(96);
    list->setContacts(all);
    expectEveryFrameShowsOnlyOwnRows();
    EXPECT_EQ(test::valuesOf(list->contacts()), moved);
    EXPECT_EQ(list->view()->model()->rowCount(), contacts.size());
}

// The list scrolled part way, rows off screen above and below, while a chat moves.
TEST_F(AnimatedContactListFramesTest, AChatMovingInAScrolledListShowsEachRowOnlyItsOwnChat) {
    list->setGeometry(0, 0, 440, 200);
    QCoreApplication::processEvents();
    list->view()->verticalScrollBar()->setValue(list->view()->verticalScrollBar()->maximum() / 2);
    ASSERT_GT(list->view()->verticalScrollBar()->value(), 0);
    auto moved = contacts;
    moved.move(5, 0);
    list->setContacts(test::shared(moved));
    expectEveryFrameShowsOnlyOwnRows(64);
    list->view()->verticalScrollBar()->setValue(list->view()->verticalScrollBar()->value() + 30);
    expectEveryFrameShowsOnlyOwnRows();
    EXPECT_EQ(test::valuesOf(list->contacts()), moved);
}

// A chat the list has not shown yet arrives with its first message, and its
// row grows in where the chat's time puts it.
struct NewChatCase {
    const char *name;
    // The list's height, and how far it is scrolled.
    int height;
    std::function<int(const QScrollBar &, int plainHeight)> scrolled;
    QTime lastMessage;
    int place;
};

class NewChatFramesTest : public AnimatedContactListFramesTest, public testing::WithParamInterface<NewChatCase> {};

TEST_P(NewChatFramesTest, ARowGrowingInPaintsOnlyInsideItsOwnSlot) {
    const NewChatCase &arriving = GetParam();
    ASSERT_NO_FATAL_FAILURE(followTheStoredList());
    list->setGeometry(0, 0, 440, arriving.height);
    QCoreApplication::processEvents();
    auto &scrollBar = *list->view()->verticalScrollBar();
    scrollBar.setValue(arriving.scrolled(scrollBar, plainHeight));
    QCoreApplication::processEvents();

    Contact newChat = chatWithFace(6, QColor(255, 128, 0));
    newChat.lastMessage = QStringLiteral("hello");
    newChat.lastMessageTime = QDateTime(QDate(2026, 12, 14), arriving.lastMessage);
    test::waitFor(providers->contactRepository()->upsertContact(newChat));
    ASSERT_TRUE(test::waitUntil([&] { return list->contacts().size() == contacts.size() + 1; }));
    ASSERT_EQ(list->contacts().at(arriving.place)->phone, newChat.phone);
    ASSERT_EQ(list->view()->model()->rowCount(), contacts.size() + 1) << "the new chat did not grow in";
    // Its photo is decoded off the UI thread while the clock stands still at the animation's start.
    ASSERT_TRUE(test::waitUntil([&] { return list->lookOf(newChat.phone).photo.width() > 0; }));

    expectEveryFrameShowsOnlyOwnRows();
    EXPECT_EQ(list->contacts().at(arriving.place)->phone, newChat.phone);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NewChatFramesTest,
    testing::Values(
        NewChatCase{"TopOfAListAtItsStart", 600, [](const QScrollBar &, int) { return 0; }, QTime(7, 5), 0},
        NewChatCase{"TopOfAListScrolledByHalfARow", 200,
                    [](const QScrollBar &, int plainHeight) { return plainHeight / 2; }, QTime(7, 5), 0},
        NewChatCase{"AmidAListScrolledHalfWay", 200, [](const QScrollBar &bar, int) { return bar.maximum() / 2; },
                    QTime(6, 57, 30), 3}),
    [](const testing::TestParamInfo<NewChatCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace velorin
