#pragma once

#include "core/avatar/avatar_pose.h"
#include "models/message.h"
#include "ui/chat/input/chat_input_services.h"

#include <QList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace velorin {

class EditBanner;
class EmojiPickerPanel;
class InputRow;
class RecordingRow;
class VoiceRecording;
class ReplyBanner;
class TextEditingController;

// Where the composer hands what the user wants sent; each one the chat does
// not offer stays empty and its control is not shown.
struct ChatInputBarCallbacks {
    std::function<void(QString text)> onSend;
    std::function<void(QString file)> onSendImage;
    std::function<void(QString file)> onSendVideo;
    std::function<void(QString file)> onSendGif;
    std::function<QCoro::Task<void>(QStringList images, QStringList videos, QStringList gifs)> onSendMediaBatch;
    std::function<QCoro::Task<void>(QString file)> onSendFile;
    std::function<void(const AvatarPose &pose)> onSendSticker;
    // A recorded voice message: its file and level samples.
    std::function<void(QString file, QList<double> samples)> onSendAudio;
    std::function<void(QString messageId, QString text)> onSaveEdit;
    std::function<void(bool typing)> onTypingChanged;
    std::function<void()> onCancelReply;
    std::function<void()> onCancelEdit;
};

// The composer under a chat: the reply or edit banner, the input row and
// the emoji panel. It sends nothing itself: every result goes to a callback
// of the chat screen. It keeps the chat's unsent text as a sealed draft
// ("draft_" + room id, written 400 ms after the last change the user made
// through the field) and reports typing (true on each such change, false
// 2 s after the last one or at once when the field became empty). Changes
// of the on-screen keyboard, the emoji panel, the opening, an edit or a
// send do neither. Closing drops a draft change younger than 400 ms and
// reports nothing.
class ChatInputBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDraftDelay{400};
    static constexpr std::chrono::milliseconds kTypingQuiet{2000};
    static constexpr std::chrono::milliseconds kPanelSlide{180};

    ChatInputBar(ChatInputServices services, QString roomId, ChatInputBarCallbacks callbacks,
                 QWidget *parent = nullptr);
    ~ChatInputBar() override;

    static QString draftKey(const QString &roomId);

    // The screen owns both: the bar asks it to drop them through the
    // cancel callbacks. An edit wins: no reply banner shows during one.
    // Either one set gives the field the focus.
    void setReplyingTo(std::optional<Message> message);
    void setEditingMessage(std::optional<Message> message);

    TextEditingController *controller() const { return m_controller; }
    InputRow *inputRow() const { return m_row; }
    ReplyBanner *replyBanner() const { return m_replyBanner; }
    EditBanner *editBanner() const { return m_editBanner; }
    // None when the chat takes no voice messages.
    VoiceRecording *voiceRecording() const { return m_recording; }
    RecordingRow *recordingRow() const { return m_recordingRow; }
    // Null until the panel is first opened.
    EmojiPickerPanel *emojiPanel() const { return m_emojiPanel; }
    bool isEmojiPanelOpen() const { return m_showEmojiPicker; }
    // The stored draft has been read (whether there was one or not).
    bool isDraftLoaded() const { return m_draftLoaded; }
    // Tests shorten the panel's slide (0: at once).
    void setSlideDuration(std::chrono::milliseconds duration) { m_slideDuration = duration; }

    // What the buttons run.
    void submit();
    void toggleEmojiPicker();
    QCoro::Task<void> pickFromGallery();
    QCoro::Task<void> pickAndEditSingleImage();
    QCoro::Task<void> pickAndSendFile();

Q_SIGNALS:
    // The stored draft has been read at opening (whether there was one or not).
    void draftLoaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    // Enter sends while the emoji panel has the focus the field gave up.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<void> loadDraft();
    void onTextChanged(const QString &text);
    void saveDraft(const QString &text);
    void writeDraft();
    void onFocusChanged(bool focused);
    void showBanners();
    void openEmojiPanel(bool open);
    QCoro::Task<void> editThenSend(QString file);
    // The files within the size limit; a notice names those left out.
    QCoro::Task<QStringList> withinLimit(QStringList files);
    void showNotice(const QString &text);
    void reportTyping(bool typing);
    void showRecording();

    ChatInputServices m_services;
    QString m_roomId;
    ChatInputBarCallbacks m_callbacks;
    std::optional<Message> m_replyingTo;
    std::optional<Message> m_editingMessage;
    TextEditingController *m_controller;
    std::unique_ptr<UiTimer> m_draftTimer;
    std::unique_ptr<UiTimer> m_typingTimer;
    QString m_pendingDraft;
    bool m_showEmojiPicker = false;
    bool m_draftLoaded = false;
    std::chrono::milliseconds m_slideDuration = kPanelSlide;
    ReplyBanner *m_replyBanner;
    EditBanner *m_editBanner;
    InputRow *m_row;
    VoiceRecording *m_recording = nullptr;
    RecordingRow *m_recordingRow = nullptr;
    QWidget *m_panelHolder;
    EmojiPickerPanel *m_emojiPanel = nullptr;
    QVariantAnimation *m_panelSlide;
};

} // namespace velorin
