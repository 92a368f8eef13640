#include "composition/providers/ui_providers.h"
#include "core/utils/preferences.h"
#include "core/utils/text_editing_controller.h"
#include "data/local/media_cache.h"
#include "data/local/daos/message_dao.h"
#include "data/local/tables/message_table.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "data/repository/room_message_queries.h"
#include "support/fakes/fake_platform.h"
#include "support/registry/registry_fixture.h"
#include "support/wait_for.h"
#include "ui/chat/chat_screen.h"
#include "ui/chat/input/chat_input_bar.h"
#include "ui/chat/input/input_row.h"
#include "ui/chat/input/message_input_field.h"
#include "ui/chat/list/message_list_model.h"
#include "ui/chat/list/message_list_view.h"
#include "ui/chat/media/audio_message_item.h"
#include "ui/chat/media/message_file_item.h"
#include "ui/chat/media/message_media_carousel.h"
#include "ui/components/navigator.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "velorin_app.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

namespace velorin {
namespace {

const QString kOwnPhone = QStringLiteral("420111222333");
const QString kEva = QStringLiteral("420777123456");
const QString kGroup = QStringLiteral("group_family");
// A press the test does not hold on purpose never turns long.
constexpr std::chrono::hours kNeverLong{1};

// A group chat as the user meets it in a window: a long press on any part of
// a message opens its sheet, a sideways drag replies, and the sheet's rows
// do what they say.
class ChatScreenActionsTest : public test::RegistryRootTest {
protected:
    void SetUp() override {
        RegistryRootTest::SetUp();
        preferences->setString(QStringLiteral("phone"), kOwnPhone);
        preferences->setString(QStringLiteral("name"), QStringLiteral("Me"));
        makeRegistry();
        makeRoot();
        Contact group;
        group.phone = kGroup;
        group.name = QStringLiteral("Family");
        group.isGroup = true;
        group.lastMessage = QStringLiteral("hi");
        group.lastMessageTime = QDateTime::currentDateTime();
        test::waitFor(providers->contactRepository()->upsertContact(group));
        m_group = group;
    }

    void TearDown() override {
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RegistryRootTest::TearDown();
    }

    // Opens the group with `entry` as its only message, from Eva, in an active window.
    void openWith(MessageEntryCompanion entry) {
        entry.isRead = true;
        test::waitFor(database->messageDao().insertMessage(entry));
        screen = ChatScreen::push(*providers, *root, m_group);
        // Only a press meant to be long lasts long enough to open the sheet.
        screen->listView()->setLongPressDelay(kNeverLong);
        root->resize(700, 700);
        root->show();
        root->activateWindow();
        ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->rowCount() == 1 && root->isActiveWindow(); }));
        screen->listView()->layoutNow();
        QCoreApplication::processEvents();
    }

    static MessageEntryCompanion fromEva(const QString &id, const QString &text) {
        return MessageEntryCompanion::insert(id, kGroup, kEva, text, QDateTime::currentMSecsSinceEpoch() - 60'000);
    }

    QWindow *window() const { return root->windowHandle(); }
    QPoint inWindow(QWidget *widget, QPoint at) const { return widget->mapTo(root.get(), at); }

public:
    // The overlay on top that is still shown, null when none.
    Overlay *topOverlay() const {
        const auto overlays = root->overlays()->overlays();
        for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
            if (!(*it)->isDismissed()) return *it;
        return nullptr;
    }
    bool sheetShown() const {
        Overlay *top = topOverlay();
        return top && top->content()->objectName() == QStringLiteral("messageActionSheet");
    }
    QPushButton *sheetRow(const QString &text) const {
        Overlay *top = topOverlay();
        if (!top) return nullptr;
        for (QPushButton *row : top->content()->findChildren<QPushButton *>(QStringLiteral("sheetRow")))
            if (row->text().endsWith(text)) return row;
        return nullptr;
    }

    // Holds the left button on `widget` at `at` until the sheet opens, then lets go.
    void longPress(QWidget *widget, QPoint at) {
        screen->listView()->setLongPressDelay(std::chrono::milliseconds(0));
        QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(widget, at));
        EXPECT_TRUE(test::processEventsUntil([&] { return sheetShown(); })) << "the long press opened no sheet";
        screen->listView()->setLongPressDelay(kNeverLong);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(widget, at));
        QCoreApplication::processEvents();
    }

    // Drags with the left button from `at` on `widget` by `dx` in steps of 8 px.
    void swipe(QWidget *widget, QPoint at, int dx) {
        const QPoint from = inWindow(widget, at);
        QTest::mousePress(window(), Qt::LeftButton, {}, from);
        const int step = dx > 0 ? 8 : -8;
        for (int moved = step; std::abs(moved) <= std::abs(dx); moved += step)
            QTest::mouseMove(window(), from + QPoint(moved, 0));
        QTest::mouseRelease(window(), Qt::LeftButton, {}, from + QPoint(dx, 0));
        QCoreApplication::processEvents();
    }

    // Lets a tap's photo pager open if one was asked for: its query is
    // answered before this one.
    // What a tap set going has had its turn: a viewer that reads the chat
    // before it opens (the photo pager reads the tapped message and the
    // photos on either side of it, one after another) is open. Each read
    // here waits behind one of those on the database.
    void settle() {
        for (int read = 0; read < 4; ++read) {
            auto photos = providers->messageRepository()->queriesFor(kGroup).photosAndVideosBefore(std::nullopt, 1);
            test::waitFor(std::move(photos));
            QCoreApplication::processEvents();
        }
    }

    // Puts a file of that extension in the media cache under `key`, as a finished download leaves it.
    void cacheFile(const QString &key, const QString &extension) {
        const QString source = writeTempFile(key + QStringLiteral(".") + extension, QByteArrayLiteral("PK"));
        ASSERT_TRUE(test::waitFor(providers->mediaCache()->cacheLocalFile(extension, key, source)).has_value());
    }
    // What was handed to the desktop's associated programs.
    QStringList openedFiles() const { return fileOpener->opened; }

    // The row's view of `T` that stands on screen, null when none.
    template <typename T>
    T *shownView() const {
        for (T *view : screen->listView()->viewport()->findChildren<T *>())
            if (view->isVisible()) return view;
        return nullptr;
    }

protected:
    Contact m_group;
    ChatScreen *screen = nullptr;
};

// A photo, a video, a GIF, a sticker, a voice message and a file card each
// take the mouse for their own tap; a long press or a sideways drag that
// starts where a tap acts still belongs to the message's row and runs no tap,
// and a tap there still does what the view does.
TEST_F(ChatScreenActionsTest, ALongPressAndASwipeOnEachKindOfContentReachTheRow) {
    struct Case {
        const char *kind;
        QString text;
        std::function<void(ChatScreenActionsTest &, MessageEntryCompanion &)> media;
        std::function<QWidget *(ChatScreenActionsTest &)> view;
        // Where on the view a tap acts.
        std::function<QPoint(QWidget *)> tapPoint;
        // Whether the view's own tap action ran; null for a view without one.
        std::function<bool(ChatScreenActionsTest &, QWidget *)> tapRan;
    };
    const auto carousel = [](ChatScreenActionsTest &t) -> QWidget * { return t.shownView<MessageMediaCarousel>(); };
    const auto middle = [](QWidget *view) { return view->rect().center(); };
    const auto viewerOpened = [](ChatScreenActionsTest &t, QWidget *) {
        t.settle();
        return t.topOverlay() != nullptr && t.topOverlay()->kind() == Overlay::Kind::fullWindow;
    };
    const std::vector<Case> cases{
        {"photo", QStringLiteral("📷 Fotka"),
         [](ChatScreenActionsTest &, MessageEntryCompanion &e) { e.imageUrl = std::optional<QString>(QStringLiteral("http://127.0.0.1:1/p.jpg")); },
         carousel, middle, viewerOpened},
        {"video", QStringLiteral("🎥 Video"),
         [](ChatScreenActionsTest &, MessageEntryCompanion &e) { e.videoUrl = std::optional<QString>(QStringLiteral("http://127.0.0.1:1/v.mp4")); },
         carousel, middle, viewerOpened},
        {"GIF", QStringLiteral("👾 GIF"),
         [](ChatScreenActionsTest &, MessageEntryCompanion &e) { e.gifUrl = std::optional<QString>(QStringLiteral("http://127.0.0.1:1/g.gif")); },
         carousel, middle, nullptr},
        {"sticker", QStringLiteral("🧑 Samolepka"),
         [](ChatScreenActionsTest &, MessageEntryCompanion &e) {
             e.gifUrl = std::optional<QString>(QStringLiteral("http://127.0.0.1:1/velorin_sticker_1.gif"));
         },
         carousel, middle, nullptr},
        {"voice message", QStringLiteral("🎤 Hlasová zpráva"),
         [](ChatScreenActionsTest &, MessageEntryCompanion &e) {
             e.audioUrl = std::optional<QString>(QStringLiteral("http://127.0.0.1:1/a.m4a"));
             e.audioSamples = std::optional<QList<double>>(QList<double>{0.2, 0.5, 0.8});
         },
         [](ChatScreenActionsTest &t) -> QWidget * { return t.shownView<AudioMessageItem>(); },
         [](QWidget *view) { return static_cast<AudioMessageItem *>(view)->buttonRect().center().toPoint(); },
         [](ChatScreenActionsTest &, QWidget *view) { return static_cast<AudioMessageItem *>(view)->hasPlayer(); }},
        {"file", QStringLiteral("📄 plan.zip"),
         [](ChatScreenActionsTest &t, MessageEntryCompanion &e) {
             e.fileUrl = std::optional<QString>(QStringLiteral("http://127.0.0.1:1/f.zip"));
             e.fileName = std::optional<QString>(QStringLiteral("plan.zip"));
             t.cacheFile(e.id.value(), QStringLiteral("zip"));
         },
         [](ChatScreenActionsTest &t) -> QWidget * { return t.shownView<MessageFileItem>(); }, middle,
         [](ChatScreenActionsTest &t, QWidget *) { return !t.openedFiles().isEmpty(); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.kind);
        if (screen) root->navigator()->popUntilFirst();
        auto entry = fromEva(QStringLiteral("m%1").arg(i), c.text);
        c.media(*this, entry);
        test::waitFor(database->messageDao().deleteAllMessages());
        ASSERT_NO_FATAL_FAILURE(openWith(entry));
        QWidget *view = c.view(*this);
        ASSERT_NE(view, nullptr) << "no view of its own on screen";
        const QPoint at = c.tapPoint(view);

        longPress(view, at);
        ASSERT_TRUE(sheetShown());
        EXPECT_NE(sheetRow(QStringLiteral("Reply")), nullptr);
        // The press's release was the sheet's: the view took no tap from it.
        if (c.tapRan) {
            EXPECT_FALSE(c.tapRan(*this, view)) << "the long press also ran the view's tap";
        }
        EXPECT_TRUE(sheetShown());
        topOverlay()->dismiss();
        ASSERT_TRUE(test::processEventsUntil([&] { return topOverlay() == nullptr; }));

        // Others' messages move right; a drag past 22.4 px replies.
        swipe(view, at, 32);
        ASSERT_TRUE(screen->replyingTo().has_value()) << "the swipe set no reply";
        EXPECT_EQ(screen->replyingTo()->id, QStringLiteral("m%1").arg(i));
        settle();
        EXPECT_EQ(topOverlay(), nullptr) << "the swipe opened something";
        if (c.tapRan) {
            EXPECT_FALSE(c.tapRan(*this, view)) << "the swipe also ran the view's tap";
        }
        screen->cancelReply();

        if (!c.tapRan) continue;
        QTest::mouseClick(window(), Qt::LeftButton, {}, inWindow(view, at));
        EXPECT_TRUE(c.tapRan(*this, view)) << "a tap no longer runs the view's own action";
        EXPECT_FALSE(screen->replyingTo().has_value());
        while (Overlay *viewer = topOverlay()) viewer->dismiss();
        QCoreApplication::processEvents();
    }
}

// The carousel of several pages keeps its own sideways drags for paging, and
// a tap after paging still opens the photo.
TEST_F(ChatScreenActionsTest, ATapStaysTheViewsAndSeveralPicturesPageByDragging) {
    auto entry = fromEva(QStringLiteral("album"), QStringLiteral("📷 2 fotek"));
    entry.imageUrl = QStringLiteral("http://127.0.0.1:1/a.jpg,http://127.0.0.1:1/b.jpg");
    ASSERT_NO_FATAL_FAILURE(openWith(entry));
    auto *carousel = shownView<MessageMediaCarousel>();
    ASSERT_NE(carousel, nullptr);
    swipe(carousel, carousel->rect().center(), -160);
    EXPECT_TRUE(test::processEventsUntil([&] { return carousel->page() == 1; })) << "the drag did not page";
    EXPECT_FALSE(screen->replyingTo().has_value()) << "the paging drag also replied";

    QTest::mouseClick(window(), Qt::LeftButton, {}, inWindow(carousel, carousel->rect().center()));
    ASSERT_TRUE(test::waitUntil([&] { return topOverlay() != nullptr; })) << "the tap opened no photo";
    EXPECT_EQ(topOverlay()->kind(), Overlay::Kind::fullWindow);
}

// "Add to calendar" exports the day the message names, in this year, titled
// with the whole text, and hands the file to the calendar program.
TEST_F(ChatScreenActionsTest, AddToCalendarHandsTheDayOfTheTextToTheCalendar) {
    ASSERT_NO_FATAL_FAILURE(openWith(fromEva(QStringLiteral("party"), QStringLiteral("Party on 24.12. at six"))));
    auto *viewport = screen->listView()->viewport();
    const auto row = screen->listView()->rowRect(0);
    ASSERT_TRUE(row);
    longPress(viewport, row->center());
    QPushButton *add = sheetRow(QStringLiteral("Add to calendar"));
    ASSERT_NE(add, nullptr) << "a group message with a day offers no calendar";
    add->click();
    ASSERT_TRUE(test::waitUntil([&] { return !fileOpener->opened.isEmpty(); })) << "nothing was handed to the calendar";
    const QString path = fileOpener->opened.constLast();
    EXPECT_TRUE(path.endsWith(QStringLiteral(".ics")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the calendar file is gone";
    const QString ics = QString::fromUtf8(file.readAll());
    const QString year = QString::number(QDate::currentDate().year());
    for (const QString &line : {QStringLiteral("BEGIN:VEVENT\r\n"), QStringLiteral("SUMMARY:Party on 24.12. at six\r\n"),
                                QStringLiteral("DTSTART;VALUE=DATE:%1").arg(year) + QStringLiteral("1224\r\n"),
                                QStringLiteral("DTEND;VALUE=DATE:%1").arg(year) + QStringLiteral("1225\r\n")})
        EXPECT_TRUE(ics.contains(line)) << "missing " << line.trimmed().toStdString();
}

// After "Reply" or "Edit" in the sheet the field has the keyboard: what the
// user types goes into it and Enter sends it.
TEST_F(ChatScreenActionsTest, TheFieldTakesTheKeyboardAfterReplyAndEdit) {
    ASSERT_NO_FATAL_FAILURE(openWith(fromEva(QStringLiteral("ask"), QStringLiteral("Coming tonight?"))));
    auto *bar = screen->findChild<ChatInputBar *>(QStringLiteral("chatInputBar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return bar->isDraftLoaded(); }));
    auto *viewport = screen->listView()->viewport();
    // Something else has the keyboard before, as after a click on the list.
    viewport->setFocus();
    QCoreApplication::processEvents();

    longPress(viewport, screen->listView()->rowRect(0)->center());
    ASSERT_NE(sheetRow(QStringLiteral("Reply")), nullptr);
    sheetRow(QStringLiteral("Reply"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), bar->inputRow()->field());
    QTest::keyClicks(nullptr, QStringLiteral("Yes"));
    EXPECT_EQ(bar->controller()->text(), QStringLiteral("Yes"));
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return screen->listModel()->rowCount() == 2; })) << "Enter sent nothing";
    EXPECT_EQ(screen->listModel()->messageAt(0)->text, QStringLiteral("Yes"));
    EXPECT_EQ(screen->listModel()->messageAt(0)->replyToId, QStringLiteral("ask"));

    // The own message: Edit gives the field its text and the keyboard.
    viewport->setFocus();
    QCoreApplication::processEvents();
    screen->listView()->layoutNow();
    longPress(viewport, screen->listView()->rowRect(0)->center());
    ASSERT_NE(sheetRow(QStringLiteral("Edit message")), nullptr);
    sheetRow(QStringLiteral("Edit message"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), bar->inputRow()->field());
    QTest::keyClicks(nullptr, QStringLiteral("!"));
    EXPECT_EQ(bar->controller()->text(), QStringLiteral("Yes!"));
}

} // namespace
} // namespace velorin
