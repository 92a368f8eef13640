/*
 * Lays out the composer's row and decides what its action button does. Text changes in the shared
 * controller and calls to setEditActive() both lead to showAction(), which picks an ActionKind
 * from the trimmed text, the edit flag and whether recording is offered. pressAction() then acts
 * on the stored kind rather than reading the text again. The callbacks in Actions do the real
 * work, and the row keeps no message text of its own.
 */
#include "ui/chat/input/input_row.h"

#include "core/utils/text_editing_controller.h"
#include "l10n/chat_input_texts.h"
#include "ui/chat/input/edit_banner.h"
#include "ui/theme/material_icons.h"
#include "ui/chat/input/message_input_field.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>

namespace velorin {

namespace {

constexpr int kIconSize = 24;
constexpr std::chrono::milliseconds kLongPress{500};

// A button whose long press, or right click, is a second action; a long
// press does not also count as a tap.
class LongPressButton : public QPushButton {
public:
    // Pressing starts a one-shot timer of 500 ms. Let go after 200 ms, and the timer stops and the
    // click runs onTap; hold on, and the timer fires and runs onLongPress instead.
    LongPressButton(std::function<void()> onTap, std::function<void()> onLongPress, QWidget *parent)
        : QPushButton(parent), m_onLongPress(std::move(onLongPress)) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(kLongPress);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longPressed = true;
            // A button that is no longer down emits no clicked() on the release that follows.
            setDown(false);
            longPress();
        });
        connect(this, &QPushButton::pressed, this, [this] {
            m_longPressed = false;
            m_timer.start();
        });
        // Qt also emits released() when the held pointer slides off the button, so that cancels a
        // pending long press too.
        connect(this, &QPushButton::released, this, [this] { m_timer.stop(); });
        connect(this, &QPushButton::clicked, this, [this, onTap = std::move(onTap)] {
            if (!m_longPressed && onTap) onTap();
        });
    }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override {
        // Accepting keeps the right click from travelling on to the parent widgets.
        event->accept();
        longPress();
    }

private:
    void longPress() {
        if (m_onLongPress) m_onLongPress();
    }

    std::function<void()> m_onLongPress;
    QTimer m_timer;
    bool m_longPressed = false;
};

QPushButton *iconButton(QPushButton *button, const char *icon) {
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // A click must not take the focus from the text field, whose focusOutEvent() clears the
    // on-screen keyboard's target.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(InputRow::kButtonSize, InputRow::kButtonSize);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setIcon(MaterialIcons::icon(icon, kIconSize, Qt::white));
    return button;
}

QString fieldStyle() {
    return QStringLiteral("QPlainTextEdit { background: %1; color: white; border: none; border-radius: 20px;"
                          " padding: 0 12px; }")
        .arg(cssColor(kFieldFill));
}

} // namespace

// The initialisers rely on the order of the members in the class: m_actions is filled before
// m_gallery, which copies two of its callbacks. Moving m_actions below the buttons would make them
// read it before it exists.
InputRow::InputRow(TextEditingController *controller, UiSettings &settings, CustomKeyboardTarget &target,
                   AppLocalizations strings, Typography &typography, Actions actions, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_actions(std::move(actions)),
      m_gallery(iconButton(new LongPressButton(m_actions.pickFromGallery, m_actions.pickAndEditSingleImage, this),
                           "photo")),
      m_attach(iconButton(new QPushButton(this), "attach_file")),
      m_field(new MessageInputField(controller, settings, target, this)),
      m_emoji(iconButton(new QPushButton(this), "emoji_emotions")),
      m_action(iconButton(new QPushButton(this), "send")) {
    auto *row = new QHBoxLayout(this);
    // Buttons stay level with the last line while the field grows.
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    row->addWidget(m_gallery, 0, Qt::AlignBottom);
    row->addWidget(m_attach, 0, Qt::AlignBottom);
    // The only item with a stretch, so the field takes all the width the buttons leave.
    row->addWidget(m_field, 1, Qt::AlignBottom);
    row->addWidget(m_emoji, 0, Qt::AlignBottom);
    row->addWidget(m_action, 0, Qt::AlignBottom);

    // An empty std::function converts to false and hides its button. The gallery button depends on
    // the tap action alone, so a long-press action without one stays out of reach.
    m_gallery->setVisible(bool(m_actions.pickFromGallery));
    m_attach->setVisible(bool(m_actions.pickFile));
    m_emoji->setVisible(bool(m_actions.toggleEmojiPanel));
    m_field->setPlaceholderText(chat_input_texts::kHint.in(strings));
    m_field->setStyleSheet(fieldStyle());
    typography.apply(m_field, Typography::kBodyLarge);

    connect(m_attach, &QPushButton::clicked, this, [this] {
        if (m_actions.pickFile) m_actions.pickFile();
    });
    connect(m_emoji, &QPushButton::clicked, this, [this] {
        if (m_actions.toggleEmojiPanel) m_actions.toggleEmojiPanel();
    });
    connect(m_action, &QPushButton::clicked, this, &InputRow::pressAction);
    // Every change counts here, whoever made it: the keyboard's and the panel's too.
    connect(controller, &TextEditingController::changed, this, &InputRow::showAction);
    showAction();
}

// The kind depends on this flag, so it is worked out again: with "hi" in the field, true turns
// send into saveEdit, while an empty field keeps the kind it had.
void InputRow::setEditActive(bool active) {
    if (m_editActive == active) return;
    m_editActive = active;
    showAction();
}

void InputRow::setEmojiPanelOpen(bool open) {
    if (m_emojiPanelOpen == open) return;
    m_emojiPanelOpen = open;
    m_emoji->setIcon(MaterialIcons::icon(open ? "keyboard" : "emoji_emotions", kIconSize, Qt::white));
}

// Blanks alone count as empty: "  " gives record if startRecording is set and nothing otherwise,
// while " hi " gives send, or saveEdit during an edit.
void InputRow::showAction() {
    ActionKind kind = ActionKind::nothing;
    if (!m_controller->text().trimmed().isEmpty())
        kind = m_editActive ? ActionKind::saveEdit : ActionKind::send;
    else if (m_actions.startRecording)
        kind = ActionKind::record;
    if (kind == m_actionKind) return;
    m_actionKind = kind;
    switch (kind) {
    case ActionKind::send:
        m_action->setIcon(MaterialIcons::icon("send", kIconSize, Qt::white));
        break;
    case ActionKind::saveEdit:
        m_action->setIcon(MaterialIcons::icon("check", kIconSize, QColor::fromRgba(EditBanner::kEditGreen)));
        break;
    case ActionKind::record:
        m_action->setIcon(MaterialIcons::icon("mic", kIconSize, Qt::white));
        break;
    case ActionKind::nothing:
        m_action->setIcon(MaterialIcons::icon("send", kIconSize, QColor::fromRgba(kDimIcon)));
        break;
    }
}

void InputRow::pressAction() {
    switch (m_actionKind) {
    case ActionKind::send:
    case ActionKind::saveEdit:
        if (m_actions.submit) m_actions.submit();
        break;
    case ActionKind::record:
        // Needs no check of its own: showAction() picks record only when startRecording is set,
        // and m_actions does not change after construction.
        m_actions.startRecording();
        break;
    case ActionKind::nothing:
        break;
    }
}

} // namespace velorin
