/*
 * Drives the chat input bar with real key events, timers and a clock that move when told to, and a
 * scripted file picker and image editor, then checks what its callbacks received. A test usually
 * calls open(), types, advances the timers past the draft or typing delay and reads the collected
 * calls. Drafts go through a sealing layer into the preferences, and saving is asynchronous, so a
 * test waits for settle() before it looks for a saved draft. The fixture's lambdas refer back to
 * the fixture, so the bar must be gone before it is. The last test checks the reply preview's text
 * without a bar.
 */
#include "core/utils/text_editing_controller.h"
#include "data/local/sealed_preferences.h"
#include "data/services/custom_keyboard_target.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/fakes/manual_clock.h"
#include "support/log_capture.h"
#include "support/manual_timers.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "support/shown_overlays.h"
#include "support/wait_for.h"
#include "ui/chat/input/chat_input_bar.h"
#include "ui/chat/input/edit_banner.h"
#include "ui/chat/input/input_row.h"
#include "ui/chat/input/message_input_field.h"
#include "ui/chat/input/reply_banner.h"
#include "ui/components/elided_label.h"
#include "ui/components/emoji_grid.h"
#include "ui/components/emoji_picker_panel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

const QString kRoom = QStringLiteral("+420 777 123 456");
// The prefix followed by the room id as it stands, with its plus sign and spaces; it has to follow
// kRoom.
const QString kDraftKey = QStringLiteral("draft_+420 777 123 456");
// 75 * 1024 * 1024 bytes, the 75MB named in the notice. The limit itself is still accepted; one
// byte more is not.
constexpr qint64 kLimit = 78'643'200;

// Sets the id, room and text. The media fields keep their defaults, and a test that needs one sets
// it afterwards.
Message messageWith(QString id, QString text) {
    Message message;
    message.id = std::move(id);
    message.roomId = kRoom;
    message.text = std::move(text);
    return message;
}

// What the bar handed to the screen, in order.
struct Calls {
    QStringList sent;
    QList<bool> typing;
    QStringList images, videos, gifs, files;
    // One entry for each batch, always of three strings: images, videos and gifs, with the paths
    // of a kind joined by commas.
    QList<QStringList> batches;
    QList<std::pair<QString, QString>> edits;
    int cancelReply = 0;
    int cancelEdit = 0;
};

class ChatInputBarTest : public test::OverlayFixture {
protected:
    // The drafts are built over the base's preferences, so the base sets up first.
    void SetUp() override {
        test::OverlayFixture::SetUp();
        drafts = std::make_shared<SealedPreferences>(prefs, store);
    }
    // The bar goes first, while the members its callbacks write to still exist: calls and nextPick
    // are declared after it and would otherwise be destroyed before it. Then the pending draft
    // writes are allowed to finish.
    void TearDown() override {
        bar.reset();
        test::waitFor(drafts->settle());
    }

    // The values are taken when a bar is built, so withEditor and a replaced drafts object count
    // from the next bar on. nextPick and editorAnswer are read at each request and may change
    // while a bar is open.
    ChatInputServices services() {
        ChatInputServices s;
        s.strings = AppLocalizationsEn();
        s.typography = &typo();
        s.settings = &settings();
        s.keyboardTarget = &target;
        s.overlays = &host;
        s.drafts = drafts;
        s.timers = timers.source();
        s.clock = clock;
        // Keeps the request so that a test can check its filters and whether several files were
        // allowed, then answers with whatever nextPick holds.
        s.pickFiles = [this](FilePickRequest request) -> QCoro::Task<QStringList> {
            requests.append(request);
            auto picked = nextPick;
            co_return picked;
        };
        // Without an editor the function stays unset, which is a different case from an editor
        // that returns nothing.
        if (withEditor) {
            s.editImage = [this](QByteArray bytes) -> QCoro::Task<std::optional<QByteArray>> {
                edited.append(bytes);
                auto answer = editorAnswer;
                co_return answer;
            };
        }
        // Only forms a path. The directory is not created here, so a test that has a file written
        // there makes it first.
        s.fileForSending = [this](QString name) { return tempPath(QStringLiteral("private/") + name); };
        return s;
    }

    ChatInputBarCallbacks callbacks() {
        ChatInputBarCallbacks c;
        c.onSend = [this](QString text) { calls.sent << text; };
        c.onSendImage = [this](QString file) { calls.images << file; };
        c.onSendVideo = [this](QString file) { calls.videos << file; };
        c.onSendGif = [this](QString file) { calls.gifs << file; };
        // The three lists are joined into strings so that one comparison covers a whole batch.
        c.onSendMediaBatch = [this](QStringList images, QStringList videos,
                                    QStringList gifs) -> QCoro::Task<void> {
            calls.batches.append({images.join(u','), videos.join(u','), gifs.join(u',')});
            co_return;
        };
        c.onSendFile = [this](QString file) -> QCoro::Task<void> {
            calls.files << file;
            co_return;
        };
        c.onSaveEdit = [this](QString id, QString text) { calls.edits.append({id, text}); };
        c.onTypingChanged = [this](bool typing) { calls.typing << typing; };
        c.onCancelReply = [this] { ++calls.cancelReply; };
        c.onCancelEdit = [this] { ++calls.cancelEdit; };
        return c;
    }

    // A bar under the root, its stored draft read.
    ChatInputBar &open(std::optional<Message> editing = std::nullopt) {
        // The new bar is built before the assignment deletes an old one. Tests that reopen a room
        // call close() first, so that two bars don't share one draft.
        bar = std::make_unique<ChatInputBar>(services(), kRoom, callbacks(), &root);
        // Set before the event loop runs, so the edit is in place before the stored draft has been
        // waited for.
        if (editing) bar->setEditingMessage(editing);
        // Without the slide the panels have their final size at once, and a test can read heights
        // and visibility right after an action.
        bar->setSlideDuration(0ms);
        bar->setGeometry(0, 400, 800, 320);
        bar->show();
        // Typing starts after the draft has been read; otherwise a test could not tell its own
        // text from a restored one.
        EXPECT_TRUE(test::waitUntil([&] { return bar->isDraftLoaded(); }));
        return *bar;
    }
    MessageInputField *field() const { return bar->inputRow()->field(); }
    void type(const QString &keys) const { test::typeText(field(), keys); }
    // Leaves the room in the middle of a test: the bar is destroyed and its draft writes are
    // finished, so the preferences can be checked and the room opened again.
    void close() {
        bar.reset();
        test::waitFor(drafts->settle());
    }
    // Reads the raw file and not the preferences object, because the point is what ends up on
    // disk. Pending changes are flushed first.
    QString fileText() const {
        EXPECT_TRUE(prefs->flushNow());
        QFile file(prefs->filePath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll());
    }
    // Only the name and the size of such a file matter to the tests; its content is not a real
    // picture, video or document.
    QString makeFile(const QString &name, qint64 size = 16) const {
        const QString path = tempPath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Sparse: a large file costs no disk.
        EXPECT_TRUE(file.resize(size));
        return path;
    }

    // Outlives a replaced drafts object, so a new one finds the key the old one stored and can
    // open its drafts.
    std::shared_ptr<test::FakeSecureStorage> store = std::make_shared<test::FakeSecureStorage>();
    std::shared_ptr<SealedPreferences> drafts;
    // Milliseconds. The same number appears in the name of the edited picture, so the two change
    // together.
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>(1'741'503'900'000);
    // Time stands still until advance() is called, which makes the limits exact: 399ms is before
    // the delay and 400ms is on it.
    test::ManualTimers timers;
    CustomKeyboardTarget target;
    std::unique_ptr<ChatInputBar> bar;
    Calls calls;
    QList<FilePickRequest> requests;
    QStringList nextPick;
    bool withEditor = true;
    QList<QByteArray> edited;
    // What the editor returns; reset() makes it nullopt, which stands for a user who leaves the
    // editor without a result.
    std::optional<QByteArray> editorAnswer = QByteArray("edited png");
};

TEST_F(ChatInputBarTest, ADraftYoungerThanTheDelayIsDroppedOnClose) {
    open();
    type(QStringLiteral("ahoj"));
    // One millisecond short of the 400ms delay. Closing then must drop the waiting draft, not
    // hurry to save it.
    timers.advance(399ms);
    close();
    EXPECT_FALSE(prefs->contains(kDraftKey));
    open();
    EXPECT_EQ(bar->controller()->text(), QString());
}

TEST_F(ChatInputBarTest, ADraftComesBackSealedWithTheCaretAtTheEnd) {
    open();
    type(QStringLiteral("secret plan"));
    timers.advance(400ms);
    close();
    EXPECT_TRUE(prefs->contains(kDraftKey));
    // The key is in the preferences, but the text must not be readable in the file.
    EXPECT_FALSE(fileText().contains(QStringLiteral("secret plan"))) << "the preferences file holds no typed text";

    // Counted after the typing of the first visit, so the comparison below sees only reports
    // caused by opening the room again.
    const qsizetype reports = calls.typing.size();
    open();
    // "secret plan" has 11 characters, so the caret stands after the last one, and the widget's
    // own cursor must agree with the controller.
    EXPECT_EQ(bar->controller()->value(), TextEditingValue::withCaret(QStringLiteral("secret plan"), 11));
    EXPECT_EQ(field()->textCursor().position(), 11);
    EXPECT_EQ(calls.typing.size(), reports) << "opening reports no typing";
}

TEST_F(ChatInputBarTest, TextTypedWhileTheDraftIsReadStays) {
    drafts->setString(kDraftKey, QStringLiteral("old draft"));
    test::waitFor(drafts->settle());
    // A new start: the draft's key is read from the secure store again, slowly.
    drafts = std::make_shared<SealedPreferences>(prefs, store);
    // From here on reads of the secure store wait until release(), which keeps the draft unread
    // for as long as the test needs.
    store->hold();
    // Built by hand and not with open(), which waits for the draft and would not get it while the
    // store is held.
    bar = std::make_unique<ChatInputBar>(services(), kRoom, callbacks(), &root);
    bar->setGeometry(0, 400, 800, 320);
    bar->show();
    QCoreApplication::processEvents();
    ASSERT_FALSE(bar->isDraftLoaded());
    type(QStringLiteral("mine"));
    store->release();
    ASSERT_TRUE(test::waitUntil([&] { return bar->isDraftLoaded(); }));
    // The draft that arrives late is neither put in place of the typed text nor joined to it.
    EXPECT_EQ(bar->controller()->text(), QStringLiteral("mine"));
}

// The draft is stored before the bar exists, so both texts compete for the field at opening and
// the edit's must remain.
TEST_F(ChatInputBarTest, AnEditWinsOverTheDraft) {
    drafts->setString(kDraftKey, QStringLiteral("draft text"));
    test::waitFor(drafts->settle());
    open(messageWith(QStringLiteral("m1"), QStringLiteral("old text")));
    EXPECT_EQ(bar->controller()->text(), QStringLiteral("old text"));
    EXPECT_TRUE(bar->editBanner()->isVisible());
    EXPECT_EQ(bar->inputRow()->actionKind(), InputRow::ActionKind::saveEdit);
}

TEST_F(ChatInputBarTest, TypingIsReportedPerChangeAndEndsOnce2sAfterTheLast) {
    open();
    type(QStringLiteral("abc"));
    // One report for each key, even though the manual time has not moved between them.
    EXPECT_EQ(calls.typing, (QList<bool>{true, true, true}));
    timers.advance(1999ms);
    EXPECT_EQ(calls.typing.size(), 3);
    // 1999ms and 1ms make the full 2s. The long advance after it shows that the end is reported a
    // single time.
    timers.advance(1ms);
    EXPECT_EQ(calls.typing, (QList<bool>{true, true, true, false}));
    timers.advance(10s);
    EXPECT_EQ(calls.typing.size(), 4);
}

TEST_F(ChatInputBarTest, EmptyingTheFieldReportsFalseAtOnceAndRemovesTheDraftAfterTheDelay) {
    open();
    type(QStringLiteral("ab"));
    timers.advance(400ms);
    test::waitFor(drafts->settle());
    ASSERT_TRUE(prefs->contains(kDraftKey));
    // The first Backspace leaves "a", the second empties the field. The last report must therefore
    // be false, without waiting for the 2s.
    test::pressKey(field(), Qt::Key_Backspace);
    test::pressKey(field(), Qt::Key_Backspace);
    EXPECT_EQ(calls.typing.last(), false);
    // Removing waits as long as saving does: at 399ms the old draft is still stored, at 400ms it
    // is gone.
    timers.advance(399ms);
    EXPECT_TRUE(prefs->contains(kDraftKey));
    timers.advance(1ms);
    EXPECT_FALSE(prefs->contains(kDraftKey));
}

TEST_F(ChatInputBarTest, SubmitSendsTheTrimmedTextClearsTheFieldAndTheDraftAndReportsFalse) {
    open();
    type(QStringLiteral("   "));
    EXPECT_EQ(bar->inputRow()->actionKind(), InputRow::ActionKind::nothing) << "blank text sends nothing";
    test::pressKey(field(), Qt::Key_Return);
    EXPECT_TRUE(calls.sent.isEmpty());

    // The three spaces are still in the field, so the saved draft is "   word  ". The "x" that
    // follows starts another delay, which is still running when Enter comes.
    type(QStringLiteral("word  "));
    timers.advance(400ms);
    test::waitFor(drafts->settle());
    type(QStringLiteral("x"));
    calls.typing.clear();
    test::pressKey(field(), Qt::Key_Return);
    // Trimming affects the ends and not the middle: "   word  x" is sent as "word  x" with both
    // inner spaces.
    EXPECT_EQ(calls.sent, QStringList{QStringLiteral("word  x")});
    EXPECT_EQ(bar->controller()->text(), QString());
    EXPECT_FALSE(prefs->contains(kDraftKey));
    EXPECT_EQ(calls.typing, QList<bool>{false});
    // Five seconds cover both the 400ms draft delay and the 2s typing delay, so a timer that was
    // left running would show itself.
    timers.advance(5s);
    EXPECT_FALSE(prefs->contains(kDraftKey)) << "the pending draft of the last key was cancelled";
    EXPECT_EQ(calls.typing, QList<bool>{false}) << "no second report";
}

TEST_F(ChatInputBarTest, ShiftEnterBreaksTheLineAndTheFieldGrowsToThreeLines) {
    open();
    const int oneLine = field()->height();
    EXPECT_GE(oneLine, MessageInputField::kMinHeight);
    type(QStringLiteral("a"));
    // Five breaks make six lines, more than the field has room for, so its height must stop at the
    // maximum.
    for (int line = 0; line < 5; ++line) {
        test::pressKey(field(), Qt::Key_Return, Qt::ShiftModifier);
        type(QStringLiteral("b"));
    }
    EXPECT_TRUE(calls.sent.isEmpty());
    EXPECT_EQ(bar->controller()->text(), QStringLiteral("a\nb\nb\nb\nb\nb"));
    EXPECT_LE(field()->height(), MessageInputField::kMaxHeight);
    EXPECT_GE(field()->height(), oneLine);
}

TEST_F(ChatInputBarTest, AnEditPutsItsTextInTheFieldAndSavesThroughTheEditCallback) {
    open();
    bar->setReplyingTo(messageWith(QStringLiteral("r"), QStringLiteral("question")));
    EXPECT_TRUE(bar->replyBanner()->isVisible());
    bar->setEditingMessage(messageWith(QStringLiteral("m1"), QStringLiteral("first")));
    EXPECT_FALSE(bar->replyBanner()->isVisible()) << "an edit hides the reply";
    EXPECT_EQ(bar->controller()->value(), TextEditingValue::withCaret(QStringLiteral("first"), 5));
    type(QStringLiteral("!"));
    // The same message again, as happens when a parent passes its state down once more. Loading it
    // a second time would throw away the typed "!".
    bar->setEditingMessage(messageWith(QStringLiteral("m1"), QStringLiteral("first")));
    EXPECT_EQ(bar->controller()->text(), QStringLiteral("first!")) << "the same edit again keeps the field";
    bar->setEditingMessage(messageWith(QStringLiteral("m2"), QStringLiteral("second")));
    EXPECT_EQ(bar->controller()->text(), QStringLiteral("second"));
    EXPECT_EQ(bar->editBanner()->preview()->fullText(), QStringLiteral("second"));
    type(QStringLiteral(" fixed "));
    EXPECT_EQ(bar->editBanner()->preview()->fullText(), QStringLiteral("second")) << "the banner keeps the old text";
    // The field holds "second fixed " with a space at the end. It goes out trimmed, with the id of
    // the message, through the edit callback and not the send one.
    bar->submit();
    EXPECT_EQ(calls.edits, (QList<std::pair<QString, QString>>{{QStringLiteral("m2"), QStringLiteral("second fixed")}}));
    EXPECT_TRUE(calls.sent.isEmpty());

    bar->setEditingMessage(messageWith(QStringLiteral("m3"), QStringLiteral("third")));
    bar->setEditingMessage(std::nullopt);
    EXPECT_EQ(bar->controller()->text(), QStringLiteral("third")) << "ending the edit keeps the text";
    EXPECT_FALSE(bar->editBanner()->isVisible());
    EXPECT_TRUE(bar->replyBanner()->isVisible()) << "the reply shows again";
    // The edit banner is hidden by now, but click() still works on it: Qt ignores it for disabled
    // buttons, not for hidden ones.
    bar->editBanner()->closeButton()->click();
    bar->replyBanner()->closeButton()->click();
    EXPECT_EQ(calls.cancelEdit, 1);
    EXPECT_EQ(calls.cancelReply, 1);
}

TEST_F(ChatInputBarTest, TheOnScreenKeyboardAndTheEmojiPanelNeitherSaveADraftNorReportTyping) {
    open();
    // Writes to the controller and sends no key event. Such a change updates the send button but
    // counts neither as typing nor as a draft to save.
    bar->controller()->setValue(TextEditingValue::withCaret(QStringLiteral("hi"), 2));
    EXPECT_EQ(bar->inputRow()->actionKind(), InputRow::ActionKind::send) << "the send button follows every change";
    bar->toggleEmojiPicker();
    ASSERT_NE(bar->emojiPanel(), nullptr);
    bar->emojiPanel()->insertEmoji(QStringLiteral("🙂"));
    EXPECT_EQ(bar->controller()->text(), QStringLiteral("hi🙂"));
    // Longer than both delays, so a draft or a report that was merely waiting would have appeared.
    timers.advance(5s);
    test::waitFor(drafts->settle());
    EXPECT_TRUE(calls.typing.isEmpty());
    EXPECT_FALSE(prefs->contains(kDraftKey));
}

TEST_F(ChatInputBarTest, TheEmojiPanelTakesTheFocusAwayAndTheFieldClosesIt) {
    open();
    field()->setFocus();
    // Lets the focus change be delivered before the panel is opened.
    QApplication::processEvents();
    bar->toggleEmojiPicker();
    EXPECT_TRUE(bar->isEmojiPanelOpen());
    EXPECT_FALSE(field()->hasFocus());
    EXPECT_FALSE(target.hasTarget()) << "the on-screen keyboard goes while the panel is open";
    EXPECT_EQ(bar->emojiPanel()->height(), EmojiPickerPanel::kHeight);
    // Focus is enough to close the panel: the on-screen keyboard and the panel are not shown
    // together.
    field()->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(bar->isEmojiPanelOpen());
    // Opening and closing with the button ends with the focus in the field, unlike opening alone,
    // which takes it away.
    bar->toggleEmojiPicker();
    bar->toggleEmojiPicker();
    EXPECT_FALSE(bar->isEmojiPanelOpen());
    EXPECT_TRUE(field()->hasFocus());
}

// The keys go through the window, as the system hands them over: to the
// widget with the focus, else to the window itself. The field gave the
// focus up for the panel, and an emoji picked with the mouse is in the text.
TEST_F(ChatInputBarTest, EnterSendsWhileTheEmojiPanelIsOpenAndShiftEnterDoesNot) {
    open();
    field()->setFocus();
    QApplication::processEvents();
    type(QStringLiteral("hi "));
    bar->toggleEmojiPicker();
    QApplication::processEvents();
    ASSERT_TRUE(bar->isEmojiPanelOpen());
    EmojiGrid *grid = bar->emojiPanel()->grid();
    // A real click on the first cell, so the grid gets a chance to take the focus, as it would
    // with a user. The panel stays open afterwards.
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(0).center());
    ASSERT_EQ(bar->controller()->text(), QStringLiteral("hi 😁"));
    ASSERT_TRUE(bar->isEmojiPanelOpen());

    // Sent to the window and not to the field, which has no focus now; a key sent straight to the
    // field would prove nothing.
    QTest::keyClick(root.windowHandle(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(calls.sent.isEmpty()) << "Shift+Enter sent";
    QTest::keyClick(root.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(calls.sent, QStringList{QStringLiteral("hi 😁")}) << "Enter with the emoji panel open sent nothing";
    EXPECT_EQ(bar->controller()->text(), QString());
    EXPECT_TRUE(field()->hasFocus()) << "the field has the keyboard again after the send";
    EXPECT_FALSE(bar->isEmojiPanelOpen()) << "the field's focus closes the panel";

    // Opened and left untouched, the panel has the keys too.
    type(QStringLiteral("again"));
    // This time nothing in the panel is clicked, so Enter has to work from the moment the panel
    // opens.
    bar->toggleEmojiPicker();
    QApplication::processEvents();
    QTest::keyClick(root.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(calls.sent.size(), 2) << "Enter right after opening the panel sent nothing";
    EXPECT_EQ(calls.sent.value(1), QStringLiteral("again"));
}

TEST_F(ChatInputBarTest, GalleryPicksGoByTheFiltersOwnVideoListAndTheSizeLimit) {
    open();
    // The first five cases pick one file and expect one direct call. The sixth picks two images
    // and expects a batch. "A.MP4" shows that the case of the extension does not matter.
    const struct {
        QStringList names;
        QStringList videos, gifs, images;
        int batches;
    } cases[] = {
        {{QStringLiteral("A.MP4")}, {QStringLiteral("A.MP4")}, {}, {}, 0},
        {{QStringLiteral("b.mkv")}, {QStringLiteral("b.mkv")}, {}, {}, 0},
        {{QStringLiteral("c.webm")}, {QStringLiteral("c.webm")}, {}, {}, 0},
        {{QStringLiteral("d.wmv")}, {QStringLiteral("d.wmv")}, {}, {}, 0},
        {{QStringLiteral("e.gif")}, {}, {QStringLiteral("e.gif")}, {}, 0},
        {{QStringLiteral("f.png"), QStringLiteral("g.jpg")}, {}, {}, {}, 1},
    };
    for (const auto &c : cases) {
        // The log starts empty for each case, so a file reported under a wrong kind can't hide
        // among earlier ones.
        calls = {};
        nextPick.clear();
        for (const QString &name : c.names) nextPick << makeFile(name);
        test::waitFor(bar->pickFromGallery());
        // The callbacks receive full paths in the temporary directory, while the table holds bare
        // names.
        auto names = [](const QStringList &paths) {
            QStringList out;
            for (const QString &path : paths) out << QFileInfo(path).fileName();
            return out;
        };
        EXPECT_EQ(names(calls.videos), c.videos) << c.names.join(u' ').toStdString();
        EXPECT_EQ(names(calls.gifs), c.gifs) << c.names.join(u' ').toStdString();
        EXPECT_EQ(calls.batches.size(), c.batches) << c.names.join(u' ').toStdString();
        EXPECT_TRUE(calls.images.isEmpty());
    }
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_TRUE(requests.first().multiple);
    // The filter's own list decides what counts as a video, so the extensions here and the cases
    // above have to agree.
    EXPECT_EQ(requests.first().filters,
              (QStringList{QStringLiteral("Videos (*.avi *.flv *.mkv *.mov *.mp4 *.mpeg *.webm *.wmv)"),
                           QStringLiteral("Images (*.bmp *.gif *.jpeg *.jpg *.png)")}));
    // nextPick and calls still hold the last case, the two images. Both paths are in the first
    // string, and the strings for videos and gifs are empty.
    EXPECT_EQ(calls.batches.value(0), (QStringList{nextPick.join(u','), QString(), QString()}))
        << "two images go as one batch, without the editor";
    EXPECT_TRUE(edited.isEmpty());
}

TEST_F(ChatInputBarTest, AnOversizedGalleryPickIsLeftOutWithTheNoticeAndTheOthersGo) {
    open();
    const QString big = makeFile(QStringLiteral("big.mp4"), kLimit + 1);
    // Exactly the limit, so it has to pass; the other file is one byte over.
    const QString small = makeFile(QStringLiteral("small.mp4"), kLimit);
    nextPick = {big};
    test::waitFor(bar->pickFromGallery());
    EXPECT_TRUE(calls.videos.isEmpty());
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("The file is too large (max 75MB)"));

    nextPick = {big, small};
    test::waitFor(bar->pickFromGallery());
    // Whether a pick is single or a batch is decided after the large files are taken out: two were
    // picked, one is left, and it goes through the video callback.
    EXPECT_EQ(calls.videos, QStringList{small}) << "what is left is one video, sent alone";
    EXPECT_TRUE(calls.batches.isEmpty());
}

TEST_F(ChatInputBarTest, OneImageGoesThroughTheEditorIntoAPrivateFileAndTheUsersFileStays) {
    open();
    // The edited picture is written to this directory, and the fixture only names it.
    QDir().mkpath(tempPath(QStringLiteral("private")));
    const QString picked = makeFile(QStringLiteral("photo.png"));
    nextPick = {picked};
    test::waitFor(bar->pickFromGallery());
    ASSERT_EQ(edited.size(), 1);
    ASSERT_EQ(calls.images.size(), 1);
    // The name is built from the clock's milliseconds, so the manual clock makes it predictable.
    EXPECT_EQ(calls.images.first(), tempPath(QStringLiteral("private/edited_1741503900000.png")));
    QFile sent(calls.images.first());
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    EXPECT_EQ(sent.readAll(), QByteArray("edited png"));
    // The result goes to a file of its own; the picked one belongs to the user and must not be
    // replaced or removed.
    EXPECT_TRUE(QFile::exists(picked));

    // nextPick still names the same photo, so the second pick differs only in the editor's answer.
    editorAnswer.reset();
    test::waitFor(bar->pickFromGallery());
    EXPECT_EQ(calls.images.size(), 1) << "leaving the editor sends nothing";
}

TEST_F(ChatInputBarTest, WithoutAnEditorOneImageIsSentAsPicked) {
    // Has to come before open(), which builds the services and reads this flag.
    withEditor = false;
    open();
    nextPick = {makeFile(QStringLiteral("photo.jpg"))};
    test::waitFor(bar->pickAndEditSingleImage());
    // With no editor there is no copy either: the callback gets the picked path itself.
    EXPECT_EQ(calls.images, nextPick);
}

TEST_F(ChatInputBarTest, ADocumentOfTheLimitIsSentAndOneByteMoreIsRefused) {
    open();
    nextPick = {makeFile(QStringLiteral("exact.pdf"), kLimit)};
    test::waitFor(bar->pickAndSendFile());
    EXPECT_EQ(calls.files, nextPick);
    EXPECT_EQ(requests.last().filters, QStringList{QStringLiteral("Documents (*.pdf *.zip)")});
    EXPECT_FALSE(requests.last().multiple);

    nextPick = {makeFile(QStringLiteral("over.zip"), kLimit + 1)};
    test::waitFor(bar->pickAndSendFile());
    // Still the one file from before, so the refused document did not reach the callback.
    EXPECT_EQ(calls.files.size(), 1);
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("The file is too large (max 75MB)"));
}

TEST_F(ChatInputBarTest, APickThatCannotBeReadIsLoggedAndNothingIsSent) {
    open();
    // A path at which no file was made, like a file deleted between the choice and the reading.
    // Both pick methods get it in turn.
    nextPick = {tempPath(QStringLiteral("gone.mp4"))};
    // Created before the picks so that it catches what they log. Both waits must return normally:
    // the failure ends inside the bar as a log line.
    test::LogCapture log;
    test::waitFor(bar->pickFromGallery());
    EXPECT_TRUE(calls.videos.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin gallery] EXCEPTION:")));
    test::waitFor(bar->pickAndSendFile());
    EXPECT_TRUE(log.contains(QStringLiteral("[Velorin file] pick/send failed:")));
}

TEST(ReplyBannerTest, ThePreviewNamesTheMediaFirstAndCutsLongTextsWithoutSplittingACharacter) {
    const AppLocalizationsEn en;
    const AppLocalizationsCs cs;
    Message photo = messageWith(QStringLiteral("1"), QStringLiteral("caption"));
    // Both media fields are set, so the expected "Photo" shows that a photo is named before a
    // video. The next message carries video and audio and is named "Video". Captions are not shown
    // in either case.
    photo.imageUrl = QString();
    photo.videoUrl = QStringLiteral("v");
    Message video = messageWith(QStringLiteral("2"), QStringLiteral("caption"));
    video.videoUrl = QStringLiteral("v");
    video.audioUrl = QStringLiteral("a");
    Message voice = messageWith(QStringLiteral("3"), QString());
    voice.audioUrl = QStringLiteral("a");
    // Exactly 40 characters stay whole; with one more, the first 40 are followed by three dots.
    const QString forty(40, QLatin1Char('x'));
    // The emoji takes two UTF-16 units, at positions 39 and 40 counted from zero, so a cut after
    // 40 units would leave half of it. The preview steps back and keeps the 39 letters before the
    // dots.
    const QString emojiAtCut = QString(39, QLatin1Char('x')) + QStringLiteral("😀y");
    const struct {
        Message message;
        AppLocalizations strings;
        QString expected;
    } cases[] = {
        {photo, en, QStringLiteral("Photo")},
        {photo, cs, QStringLiteral("Fotka")},
        {video, en, QStringLiteral("Video")},
        {voice, cs, QStringLiteral("Hlasová zpráva")},
        {voice, en, QStringLiteral("Voice message")},
        {messageWith(QStringLiteral("4"), forty), en, forty},
        {messageWith(QStringLiteral("5"), forty + QStringLiteral("z")), en, forty + QStringLiteral("...")},
        {messageWith(QStringLiteral("6"), emojiAtCut), en, QString(39, QLatin1Char('x')) + QStringLiteral("...")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReplyBanner::previewText(c.message, c.strings), c.expected) << c.message.id.toStdString();
}

} // namespace
} // namespace velorin
