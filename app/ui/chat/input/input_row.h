#pragma once

#include "l10n/app_localizations.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace velorin {

class CustomKeyboardTarget;
class MessageInputField;
class TextEditingController;
class Typography;
class UiSettings;

// The composer's row: gallery and attach buttons, the text field, the emoji
// button and the action button, which sends while the trimmed text is not
// empty (a green check during an edit) and records otherwise. A button
// whose action the chat does not offer is not shown; without recording the
// empty field's action button is a dimmed send button that does nothing.
class InputRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonSize = 40;

    struct Actions {
        std::function<void()> submit;
        std::function<void()> toggleEmojiPanel;
        std::function<void()> startRecording;
        // A tap on the gallery button, and a long press (or a right click) on it.
        std::function<void()> pickFromGallery;
        std::function<void()> pickAndEditSingleImage;
        std::function<void()> pickFile;
    };

    enum class ActionKind { send, saveEdit, record, nothing };

    // `controller`, `settings`, `target` and `typography` outlive the row.
    InputRow(TextEditingController *controller, UiSettings &settings, CustomKeyboardTarget &target,
             AppLocalizations strings, Typography &typography, Actions actions, QWidget *parent = nullptr);

    MessageInputField *field() const { return m_field; }
    QPushButton *galleryButton() const { return m_gallery; }
    QPushButton *attachButton() const { return m_attach; }
    QPushButton *emojiButton() const { return m_emoji; }
    QPushButton *actionButton() const { return m_action; }

    void setEditActive(bool active);
    void setEmojiPanelOpen(bool open);
    ActionKind actionKind() const { return m_actionKind; }

private:
    void showAction();
    void pressAction();

    TextEditingController *m_controller;
    Actions m_actions;
    bool m_editActive = false;
    bool m_emojiPanelOpen = false;
    ActionKind m_actionKind = ActionKind::nothing;
    QPushButton *m_gallery;
    QPushButton *m_attach;
    MessageInputField *m_field;
    QPushButton *m_emoji;
    QPushButton *m_action;
};

} // namespace velorin
