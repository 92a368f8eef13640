/*
 * Carries user input from the row, the pickers, the recorder and the emoji panel to the chat's
 * callbacks. m_controller holds the text that the field, the panel, the draft and submit() share.
 * Typing goes through onTextChanged() to two timers, one that writes the draft and one that ends
 * the typing report; submit() stops both. The pick methods are coroutines that take files through
 * the size check and, for a single image, the editor. Since the bar can be deleted while one of
 * them waits, they hold a QPointer to it and check it before they touch a member again.
 */
#include "ui/chat/input/chat_input_bar.h"

#include "composition/providers/ui_providers.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/log.h"
#include "core/utils/media_optimizer.h"
#include "core/utils/run_in_background.h"
#include "core/utils/text_editing_controller.h"
#include "data/local/sealed_preferences.h"
#include "l10n/chat_input_texts.h"
#include "ui/avatar/avatar_sticker_grid.h"
#include "ui/chat/input/edit_banner.h"
#include "ui/chat/input/gallery_picks.h"
#include "ui/chat/input/input_row.h"
#include "ui/chat/input/message_input_field.h"
#include "ui/chat/input/recording_row.h"
#include "ui/chat/input/voice_recording.h"
#include "ui/chat/input/reply_banner.h"
#include "ui/components/emoji_picker_panel.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/theme_constants.h"

#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velorin {

namespace {

constexpr double kTopLineOpacity = 0.12;

QByteArray readWholeFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read the picked image: " + file.errorString()).toStdString());
    return file.readAll();
}

void writeWholeFile(const QString &path, const QByteArray &bytes) {
    // QSaveFile writes to a temporary file and puts it under `path` only in commit(), so a failed
    // write leaves no half-written image there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(("cannot write the edited image: " + file.errorString()).toStdString());
}

} // namespace

ChatInputBar::ChatInputBar(ChatInputServices services, QString roomId, ChatInputBarCallbacks callbacks,
                           QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_roomId(std::move(roomId)),
      m_callbacks(std::move(callbacks)), m_controller(new TextEditingController(QString(), this)),
      m_panelSlide(new QVariantAnimation(this)) {
    // Stands before the recorder's services are put together below, which copy the clock;
    // editThenSend() needs it too.
    if (!m_services.clock) m_services.clock = Clock::system();
    m_draftTimer = m_services.timers([this] { writeDraft(); });
    m_typingTimer = m_services.timers([this] { reportTyping(false); });

    Typography &typography = *m_services.typography;
    m_replyBanner = new ReplyBanner(m_services.strings, typography, [this] {
        if (m_callbacks.onCancelReply) m_callbacks.onCancelReply();
    }, this);
    m_editBanner = new EditBanner(m_services.strings, typography, [this] {
        if (m_callbacks.onCancelEdit) m_callbacks.onCancelEdit();
    }, this);

    const bool canPickMedia = m_callbacks.onSendImage || m_callbacks.onSendVideo || m_callbacks.onSendGif ||
                              m_callbacks.onSendMediaBatch;
    // Gallery and file actions need both a callback of the chat and a file dialog, voice only the
    // callback; the others stay empty. All are set before the row is built, because the struct is
    // moved into it.
    InputRow::Actions actions;
    actions.submit = [this] { submit(); };
    actions.toggleEmojiPanel = [this] { toggleEmojiPicker(); };
    // The recorder and its row exist both or not at all, which lets showRecording() use them
    // unchecked: it is connected only in here.
    if (m_callbacks.onSendAudio) {
        VoiceRecording::Services voice{m_services.recorder, m_services.microphoneGranted, m_services.timers,
                                       m_services.clock, m_services.fileForSending};
        m_recording = new VoiceRecording(std::move(voice), m_callbacks.onSendAudio, this);
        m_recordingRow = new RecordingRow(
            typography, [this] { detach(m_recording->cancelRecording(), "[Velorin audio]"); },
            [this] { detach(m_recording->stopAndSendRecording(), "[Velorin audio]"); }, this);
        m_recordingRow->hide();
        connect(m_recording, &VoiceRecording::changed, this, &ChatInputBar::showRecording);
        // A microphone that does not start is said on screen, never only logged.
        connect(m_recording, &VoiceRecording::startFailed, this, [this](const QString &cause) {
            showNotice(chat_input_texts::kRecordingNotStarted.in(m_services.strings).arg(cause));
        });
        actions.startRecording = [this] { detach(m_recording->startRecording(), "[Velorin audio]"); };
    }
    if (canPickMedia && m_services.pickFiles) {
        actions.pickFromGallery = [this] { detach(pickFromGallery(), "[Velorin gallery]"); };
        if (m_callbacks.onSendImage)
            actions.pickAndEditSingleImage = [this] { detach(pickAndEditSingleImage(), "[Velorin gallery]"); };
    }
    if (m_callbacks.onSendFile && m_services.pickFiles)
        actions.pickFile = [this] { detach(pickAndSendFile(), "[Velorin file]"); };
    m_row = new InputRow(m_controller, *m_services.settings, *m_services.keyboardTarget, m_services.strings,
                         typography, std::move(actions), this);
    connect(m_row->field(), &MessageInputField::typed, this, &ChatInputBar::onTextChanged);
    connect(m_row->field(), &MessageInputField::submitted, this, &ChatInputBar::submit);
    connect(m_row->field(), &MessageInputField::focusChanged, this, &ChatInputBar::onFocusChanged);

    // The holder's maximum height is what opens and closes the panel: 0 hides it, and the slide
    // animates the limit.
    m_panelHolder = new QWidget(this);
    m_panelHolder->setMaximumHeight(0);
    auto *panelColumn = new QVBoxLayout(m_panelHolder);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    m_panelSlide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_panelSlide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &height) { m_panelHolder->setMaximumHeight(height.toInt()); });

    auto *column = new QVBoxLayout(this);
    // The margin of 1 at the top keeps the children off the line that paintEvent() draws there.
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_replyBanner);
    column->addWidget(m_editBanner);
    column->addWidget(m_row);
    if (m_recordingRow) column->addWidget(m_recordingRow);
    column->addWidget(m_panelHolder);
    setAutoFillBackground(false);
    connect(&m_services.settings->appWallpaper(), &StateValueSignals::changed, this, qOverload<>(&QWidget::update));
    showBanners();
    // A QCoro task runs at once up to its first wait. Without a draft store it thus ends inside
    // the constructor and emits draftLoaded() before a caller can connect; isDraftLoaded() is what
    // tells the caller then.
    detach(loadDraft(), "[Velorin prefs]");
}

ChatInputBar::~ChatInputBar() {
    // The timers go with the bar: a draft change younger than the delay is
    // dropped and no last typing report is sent.
    m_draftTimer.reset();
    m_typingTimer.reset();
}

QString ChatInputBar::draftKey(const QString &roomId) {
    return QStringLiteral("draft_") + roomId;
}

QCoro::Task<void> ChatInputBar::loadDraft() {
    QPointer<ChatInputBar> self(this);
    // An edit wins over the draft.
    if (m_editingMessage || !m_services.drafts) {
        m_draftLoaded = true;
        Q_EMIT draftLoaded();
        co_return;
    }
    auto draft = co_await m_services.drafts->getString(draftKey(m_roomId));
    if (!self) co_return;
    // What the user did meanwhile wins too: an edit, or text of their own.
    if (draft && !draft->isEmpty() && !m_editingMessage && m_controller->text().isEmpty())
        m_controller->setValue(TextEditingValue::withCaret(*draft, int(draft->size())));
    m_draftLoaded = true;
    Q_EMIT draftLoaded();
}

void ChatInputBar::setReplyingTo(std::optional<Message> message) {
    m_replyingTo = std::move(message);
    showBanners();
    // What the user types next is the reply.
    if (m_replyingTo) m_row->field()->setFocus(Qt::OtherFocusReason);
}

void ChatInputBar::setEditingMessage(std::optional<Message> message) {
    // Worked out before the move below replaces the old message. Setting a message with the same
    // id again gives false and keeps what the user has changed so far; another id loads that
    // message's text, and an empty value gives false too.
    const bool newEdit = message && (!m_editingMessage || m_editingMessage->id != message->id);
    m_editingMessage = std::move(message);
    if (newEdit)
        m_controller->setValue(TextEditingValue::withCaret(m_editingMessage->text, int(m_editingMessage->text.size())));
    m_row->setEditActive(m_editingMessage.has_value());
    showBanners();
    if (m_editingMessage) m_row->field()->setFocus(Qt::OtherFocusReason);
}

void ChatInputBar::showBanners() {
    const bool editing = m_editingMessage.has_value();
    // The reply stays in m_replyingTo during an edit and is only hidden, so its banner comes back
    // when the edit is cleared.
    if (m_replyingTo && !editing) m_replyBanner->setMessage(*m_replyingTo);
    if (editing) m_editBanner->setMessage(*m_editingMessage);
    m_replyBanner->setVisible(m_replyingTo && !editing);
    m_editBanner->setVisible(editing);
}

void ChatInputBar::onTextChanged(const QString &text) {
    saveDraft(text);
    // Stopped first, so that a field just emptied does not report false a second time when the old
    // wait runs out.
    m_typingTimer->stop();
    if (!text.isEmpty()) {
        reportTyping(true);
        m_typingTimer->start(kTypingQuiet, false);
    } else {
        reportTyping(false);
    }
}

void ChatInputBar::saveDraft(const QString &text) {
    // The timer's callback takes no text, so the latest one waits here; each change replaces it
    // and starts the delay again.
    m_pendingDraft = text;
    m_draftTimer->start(kDraftDelay, false);
}

void ChatInputBar::writeDraft() {
    if (!m_services.drafts) return;
    // An empty field takes the key out instead of storing an empty draft.
    if (m_pendingDraft.isEmpty())
        m_services.drafts->remove(draftKey(m_roomId));
    else
        m_services.drafts->setString(draftKey(m_roomId), m_pendingDraft);
}

void ChatInputBar::reportTyping(bool typing) {
    if (m_callbacks.onTypingChanged) m_callbacks.onTypingChanged(typing);
}

void ChatInputBar::submit() {
    const QString text = m_controller->text().trimmed();
    if (text.isEmpty()) return;
    if (m_editingMessage) {
        if (m_callbacks.onSaveEdit) m_callbacks.onSaveEdit(m_editingMessage->id, text);
    } else if (m_callbacks.onSend) {
        m_callbacks.onSend(text);
    }
    // The timer goes first: a write still waiting would otherwise put the sent text back as a
    // draft after the removal.
    m_draftTimer->stop();
    if (m_services.drafts) m_services.drafts->remove(draftKey(m_roomId));
    m_controller->setText(QString());
    m_typingTimer->stop();
    reportTyping(false);
    m_row->field()->setFocus();
}

void ChatInputBar::onFocusChanged(bool focused) {
    if (focused && m_showEmojiPicker) openEmojiPanel(false);
}

void ChatInputBar::toggleEmojiPicker() {
    if (m_showEmojiPicker) {
        // Closed before the field gets the focus, so onFocusChanged() finds the flag false and
        // does not close it again.
        openEmojiPanel(false);
        m_row->field()->setFocus();
    } else {
        m_row->field()->clearFocus();
        openEmojiPanel(true);
        // The keys go to the panel, which leaves Enter to the bar.
        m_emojiPanel->setFocus(Qt::OtherFocusReason);
    }
}

void ChatInputBar::keyPressEvent(QKeyEvent *event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Shift+Enter, and Enter while the panel is closed, take the default path.
    if (m_showEmojiPicker && enter && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChatInputBar::openEmojiPanel(bool open) {
    // The panel is built once, on the first opening, and then kept, so toggleEmojiPicker() can use
    // m_emojiPanel unchecked after it has opened it.
    if (open && !m_emojiPanel) {
        QWidget *stickers = nullptr;
        if (m_callbacks.onSendSticker && m_services.stickers) {
            stickers = new AvatarStickerGrid(*m_services.stickers, [this](const AvatarPose &pose) {
                openEmojiPanel(false);
                m_callbacks.onSendSticker(pose);
            });
        }
        m_emojiPanel = new EmojiPickerPanel(m_controller, stickers, m_panelHolder);
        m_emojiPanel->setFocusPolicy(Qt::ClickFocus);
        m_panelHolder->layout()->addWidget(m_emojiPanel);
    }
    // Holds the state aimed at, not the height on screen, so a toggle during a slide turns it
    // round.
    m_showEmojiPicker = open;
    m_row->setEmojiPanelOpen(open);
    const int target = open ? EmojiPickerPanel::kHeight : 0;
    m_panelSlide->stop();
    if (m_slideDuration.count() <= 0) {
        m_panelHolder->setMaximumHeight(target);
        return;
    }
    // Starts from the height now reached, so a slide reversed at 100 goes from 100 to 0 without a
    // jump. The cap keeps a larger limit from adding a stretch in which nothing would move.
    m_panelSlide->setStartValue(m_panelHolder->maximumHeight() > EmojiPickerPanel::kHeight
                                    ? EmojiPickerPanel::kHeight
                                    : m_panelHolder->maximumHeight());
    m_panelSlide->setEndValue(target);
    m_panelSlide->setDuration(int(m_slideDuration.count()));
    m_panelSlide->start();
}

// Checks one file after another and keeps their order. However many are too large, one notice is
// shown. An empty result can also mean that the bar is gone, so callers check their own pointer
// before using a member.
QCoro::Task<QStringList> ChatInputBar::withinLimit(QStringList files) {
    QPointer<ChatInputBar> self(this);
    QStringList kept;
    bool tooLarge = false;
    for (const QString &file : files) {
        auto fits = co_await MediaOptimizer::isWithinLimit(file);
        if (!self) co_return QStringList();
        if (fits)
            kept << file;
        else
            tooLarge = true;
    }
    if (tooLarge) showNotice(chat_input_texts::kFileTooLarge.in(m_services.strings));
    co_return kept;
}

QCoro::Task<void> ChatInputBar::pickFromGallery() {
    QPointer<ChatInputBar> self(this);
    try {
        auto request = FilePickRequest{gallery_picks::dialogFilters(m_services.strings), true};
        auto files = co_await m_services.pickFiles(std::move(request));
        if (!self || files.isEmpty()) co_return;
        auto kept = co_await withinLimit(std::move(files));
        if (!self) co_return;
        const gallery_picks::Sorted sorted = gallery_picks::sort(kept);
        // The count is taken after the size check: of two picked images, one too large leaves one,
        // which goes through editThenSend() instead of into a batch.
        if (sorted.count() >= 2) {
            if (m_callbacks.onSendMediaBatch) {
                // The copy lives in the coroutine's frame, so the function and what it captured
                // outlast a bar deleted during the wait. editThenSend() and pickAndSendFile() do
                // the same.
                auto callback = m_callbacks.onSendMediaBatch;
                co_await callback(sorted.images, sorted.videos, sorted.gifs);
            }
        } else if (sorted.images.size() == 1) {
            co_await editThenSend(sorted.images.first());
        } else if (sorted.videos.size() == 1) {
            if (m_callbacks.onSendVideo) m_callbacks.onSendVideo(sorted.videos.first());
        } else if (sorted.gifs.size() == 1) {
            if (m_callbacks.onSendGif) m_callbacks.onSendGif(sorted.gifs.first());
        }
    } catch (const std::exception &error) {
        logTagged("[Velorin gallery]") << "EXCEPTION:" << error.what();
    }
}

QCoro::Task<void> ChatInputBar::pickAndEditSingleImage() {
    QPointer<ChatInputBar> self(this);
    try {
        // Depends on the order of dialogFilters(): its last entry is the one offered here.
        auto request = FilePickRequest{{gallery_picks::dialogFilters(m_services.strings).last()}, false};
        auto files = co_await m_services.pickFiles(std::move(request));
        if (!self || files.isEmpty()) co_return;
        auto kept = co_await withinLimit(files.mid(0, 1));
        if (!self || kept.isEmpty()) co_return;
        co_await editThenSend(kept.first());
    } catch (const std::exception &error) {
        logTagged("[Velorin gallery]") << "single image not sent:" << error.what();
    }
}

// Sends the picked file itself when there is no editor. Otherwise its bytes are read through
// runInBackground(), edited and written to a new file, and the new path is sent. Leaving the
// editor, or losing the bar during a wait, sends nothing.
QCoro::Task<void> ChatInputBar::editThenSend(QString file) {
    QPointer<ChatInputBar> self(this);
    if (!m_callbacks.onSendImage) co_return;
    if (!m_services.editImage) {
        m_callbacks.onSendImage(file);
        co_return;
    }
    auto read = [file] { return readWholeFile(file); };
    auto bytes = co_await runInBackground(std::move(read));
    if (!self) co_return;
    auto edit = m_services.editImage;
    auto edited = co_await edit(std::move(bytes));
    if (!self || !edited) co_return;
    // At a clock value of 5000 this is edited_5000.png; the time keeps edits made at different
    // milliseconds apart.
    const QString name = QStringLiteral("edited_%1.png").arg(m_services.clock->nowMs());
    const QString path = m_services.fileForSending(name);
    // Captures copies only, so it can finish even when the bar is gone.
    auto write = [path, png = *edited] { writeWholeFile(path, png); };
    co_await runInBackground(std::move(write));
    if (!self) co_return;
    m_callbacks.onSendImage(path);
}

QCoro::Task<void> ChatInputBar::pickAndSendFile() {
    QPointer<ChatInputBar> self(this);
    try {
        auto request = FilePickRequest{document_picks::dialogFilters(m_services.strings), false};
        auto files = co_await m_services.pickFiles(std::move(request));
        if (!self || files.isEmpty()) co_return;
        const QString file = files.first();
        auto fits = co_await MediaOptimizer::isWithinLimit(file);
        if (!self) co_return;
        if (!fits) {
            showNotice(chat_input_texts::kFileTooLarge.in(m_services.strings));
            co_return;
        }
        auto send = m_callbacks.onSendFile;
        co_await send(file);
    } catch (const std::exception &error) {
        logTagged("[Velorin file]") << "pick/send failed:" << error.what();
    }
}

void ChatInputBar::showRecording() {
    // Both rows are set from this one flag, so just one of them is shown at a time.
    const bool recording = m_recording->isRecording();
    if (recording)
        m_recordingRow->setProgress(VoiceRecording::formatDuration(m_recording->duration()), m_recording->amplitudes());
    m_recordingRow->setVisible(recording);
    m_row->setVisible(!recording);
}

void ChatInputBar::showNotice(const QString &text) {
    // The overlay host can go before the bar; its QPointer is then null and the notice is dropped.
    if (m_services.overlays) m_services.overlays->showSnackbar(Snackbar{.text = text});
}

void ChatInputBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const AppWallpaper wallpaper = m_services.settings->appWallpaper().get();
    // Needs a wallpaper with at least one color. The alpha is set to 255 below so that nothing
    // behind the bar shows through.
    QColor background = wallpaper.colors().first();
    background.setAlpha(255);
    painter.fillRect(rect(), background);
    painter.fillRect(QRect(0, 0, width(), 1), withAlpha(Qt::white, kTopLineOpacity));
}

} // namespace velorin
