#pragma once

#include "core/utils/text_editing_controller.h"
#include "core/utils/ui_timer.h"
#include "models/custom_keyboard_language.h"
#include "ui/components/emoji_category.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

namespace velorin {

// One key of the on-screen keyboard: what it does and how much of its row's
// width it takes. A spacer is empty room.
struct KeyboardKey {
    enum class Kind { letter, symbol, shift, backspace, mode, comma, space, period, enter, spacer };
    Kind kind;
    QString label;
    int flex = 1;

    friend bool operator==(const KeyboardKey &, const KeyboardKey &) = default;
};

// What the on-screen keyboard decides, without pixels: its layouts, shift,
// the symbol and emoji pages, every edit of the controller it feeds, the
// accent picker held on a Czech letter and delete held down.
class CustomKeyboardModel : public QObject {
    Q_OBJECT
public:
    // The pause between deletions once delete has been held for the hold delay.
    static constexpr std::chrono::milliseconds kDeleteRepeat{60};
    // How long the comma is held before the emoji page opens.
    static constexpr std::chrono::milliseconds kLongPress{500};

    struct Settings {
        std::function<CustomKeyboardLanguage()> language;
        // Read at every press.
        std::function<std::chrono::milliseconds()> holdDelay;
    };

    CustomKeyboardModel(Settings settings, UiTimerSource timers, QObject *parent = nullptr);
    ~CustomKeyboardModel() override;

    void setController(TextEditingController *controller);
    TextEditingController *controller() const { return m_controller; }

    // The three rows above the bottom row: letters or symbols.
    QList<QList<KeyboardKey>> keyRows() const;
    QList<KeyboardKey> bottomRow() const;
    // The accented forms of a Czech letter, lower case; none in English.
    QStringList accentsOf(const QString &letter) const;
    // Upper case while shift is on.
    QString shown(const QString &text) const;

    bool isShift() const { return m_shift; }
    bool isSymbols() const { return m_symbols; }
    bool isEmojiPage() const { return m_emojiPage; }
    EmojiCategory category() const { return m_category; }

    const QStringList &pickerItems() const { return m_pickerItems; }
    int pickerSelected() const { return m_pickerSelected; }
    // The held key's top-left corner in window coordinates while the picker is open.
    std::optional<QPoint> pickerOrigin() const { return m_pickerOrigin; }

    // Replaces the selection (or inserts at the caret) and ends shift.
    void insertText(const QString &text);
    void backspace();

    void tapShift();
    void tapMode();
    void tapKey(const KeyboardKey &key);
    void selectCategory(EmojiCategory category);

    // Letters are inserted on release, so that a held Czech letter can open
    // the accent picker and the pointer can slide over it.
    void letterDown(const QString &letter, QPoint originInWindow);
    void letterMove(int pointerXInWindow);
    void letterUp(const QString &letter);
    void letterCancel();

    // Delete deletes at once, then after the hold delay every 60 ms until released.
    void deleteDown();
    void deleteUp();

    // The comma: a tap inserts ",", holding it opens the emoji page.
    void commaDown();
    void commaUp();

Q_SIGNALS:
    // The keys to draw changed (shift, page, layout, category).
    void layoutChanged();
    // The picker opened, closed or moved its selection.
    void pickerChanged();

private:
    void showPicker();
    void dismissPicker();
    void onDeleteTimer();

    Settings m_settings;
    QPointer<TextEditingController> m_controller;
    bool m_shift = false;
    bool m_symbols = false;
    bool m_emojiPage = false;
    EmojiCategory m_category = EmojiCategory::smileys;

    std::unique_ptr<UiTimer> m_deleteTimer;
    bool m_deleteRepeating = false;
    std::unique_ptr<UiTimer> m_accentTimer;
    QString m_heldLetter;
    QPoint m_heldOrigin;
    std::unique_ptr<UiTimer> m_longPressTimer;
    bool m_longPressed = false;

    QStringList m_pickerItems;
    int m_pickerSelected = 0;
    std::optional<QPoint> m_pickerOrigin;
};

} // namespace velorin
