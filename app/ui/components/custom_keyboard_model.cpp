/*
 * Turns presses on the keyboard into edits of one text controller and keeps the state that decides
 * which keys are shown. Letters, the comma and delete have press and release methods, each pair
 * with its own timer, since holding them means something else; the other keys act through tapKey.
 * Text goes in through insertText, which also ends shift. Observers learn of changes by two
 * signals and then read the state back: layoutChanged for the keys, pickerChanged for the accent
 * picker.
 */
#include "ui/components/custom_keyboard_model.h"


#include <QHash>

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {

using Kind = KeyboardKey::Kind;

// The picker's cells are laid out at a 56-px pitch, but the pointer picks
// them by this width, so the selection runs slightly ahead of the cells.
constexpr int kPickerPickWidth = 52;

// Makes one key for each UTF-16 unit, so a label outside the basic plane, such as an emoji, would
// be split in two.
QList<KeyboardKey> keysOf(Kind kind, const QString &labels) {
    QList<KeyboardKey> keys;
    for (const QChar label : labels) keys.append({kind, QString(label)});
    return keys;
}

const QHash<QString, QStringList> &czechAccents() {
    static const QHash<QString, QStringList> table{
        {QStringLiteral("a"), {QStringLiteral("á")}},
        {QStringLiteral("c"), {QStringLiteral("č")}},
        {QStringLiteral("d"), {QStringLiteral("ď")}},
        {QStringLiteral("e"), {QStringLiteral("é"), QStringLiteral("ě")}},
        {QStringLiteral("i"), {QStringLiteral("í")}},
        {QStringLiteral("n"), {QStringLiteral("ň")}},
        {QStringLiteral("o"), {QStringLiteral("ó")}},
        {QStringLiteral("r"), {QStringLiteral("ř")}},
        {QStringLiteral("s"), {QStringLiteral("š")}},
        {QStringLiteral("t"), {QStringLiteral("ť")}},
        {QStringLiteral("u"), {QStringLiteral("ú"), QStringLiteral("ů")}},
        {QStringLiteral("y"), {QStringLiteral("ý")}},
        {QStringLiteral("z"), {QStringLiteral("ž")}},
    };
    return table;
}

} // namespace

CustomKeyboardModel::CustomKeyboardModel(Settings settings, UiTimerSource timers, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)),
      m_deleteTimer(timers([this] { onDeleteTimer(); })), m_accentTimer(timers([this] { showPicker(); })),
      m_longPressTimer(timers([this] {
          // Remembered until the release, which then types no comma.
          m_longPressed = true;
          m_emojiPage = true;
          Q_EMIT layoutChanged();
      })) {}

CustomKeyboardModel::~CustomKeyboardModel() = default;

void CustomKeyboardModel::setController(TextEditingController *controller) {
    m_controller = controller;
}

// Flex is a share of the row, not a fixed width: the top row adds up to 10, the two below it on
// the letter page to 11. The symbol page is chosen first, so it is the same in both languages.
QList<QList<KeyboardKey>> CustomKeyboardModel::keyRows() const {
    const KeyboardKey backspaceKey{Kind::backspace, {}, 2};
    if (m_symbols) {
        QList<KeyboardKey> third{{Kind::spacer, {}, 2}};
        third += keysOf(Kind::symbol, QStringLiteral("*\"':;!?"));
        third.append(backspaceKey);
        return {keysOf(Kind::symbol, QStringLiteral("1234567890")), keysOf(Kind::symbol, QStringLiteral("@#$_&-+()/")),
                third};
    }
    const bool english = m_settings.language() == CustomKeyboardLanguage::english;
    QList<KeyboardKey> second{{Kind::spacer, {}, 1}};
    second += keysOf(Kind::letter, QStringLiteral("asdfghjkl"));
    second.append({Kind::spacer, {}, 1});
    QList<KeyboardKey> third{{Kind::shift, {}, 2}};
    third += keysOf(Kind::letter, english ? QStringLiteral("zxcvbnm") : QStringLiteral("yxcvbnm"));
    third.append(backspaceKey);
    return {keysOf(Kind::letter, english ? QStringLiteral("qwertyuiop") : QStringLiteral("qwertzuiop")), second,
            third};
}

QList<KeyboardKey> CustomKeyboardModel::bottomRow() const {
    const bool letters = !m_symbols && !m_emojiPage;
    return {{Kind::mode, letters ? QStringLiteral("123") : QStringLiteral("ABC"), 2},
            {Kind::comma, m_emojiPage ? QStringLiteral("😊") : QStringLiteral(","), 1},
            {Kind::space, {}, 6},
            {Kind::period, QStringLiteral("."), 1},
            {Kind::enter, {}, 2}};
}

// The table is keyed by lower case; a letter without accents yields an empty list, which
// letterDown takes to mean that holding it opens nothing.
QStringList CustomKeyboardModel::accentsOf(const QString &letter) const {
    if (m_settings.language() != CustomKeyboardLanguage::czech) return {};
    return czechAccents().value(letter.toLower());
}

QString CustomKeyboardModel::shown(const QString &text) const {
    return m_shift ? text.toUpper() : text;
}

// Shift lasts for one insertion and ends even with no controller set. Callers that want upper case
// must apply shown first, as the flag is gone afterwards.
void CustomKeyboardModel::insertText(const QString &text) {
    if (m_controller) m_controller->setValue(m_controller->value().inserted(text));
    if (!m_shift) return;
    m_shift = false;
    Q_EMIT layoutChanged();
}

void CustomKeyboardModel::backspace() {
    if (!m_controller) return;
    if (auto edited = m_controller->value().afterBackspace()) m_controller->setValue(std::move(*edited));
}

void CustomKeyboardModel::tapShift() {
    m_shift = !m_shift;
    Q_EMIT layoutChanged();
}

// Leaving the emoji page keeps m_symbols, so the keys return to the page that was up before.
void CustomKeyboardModel::tapMode() {
    if (m_emojiPage)
        m_emojiPage = false;
    else
        m_symbols = !m_symbols;
    Q_EMIT layoutChanged();
}

void CustomKeyboardModel::tapKey(const KeyboardKey &key) {
    switch (key.kind) {
    case Kind::letter:
        insertText(shown(key.label));
        return;
    case Kind::symbol:
        insertText(key.label);
        return;
    case Kind::comma:
        insertText(QStringLiteral(","));
        return;
    case Kind::period:
        insertText(QStringLiteral("."));
        return;
    case Kind::space:
        insertText(QStringLiteral(" "));
        return;
    case Kind::enter:
        // A single-line input (a name, a number, a search) must never hold a
        // line feed: there Return submits instead.
        if (m_controller && m_controller->isSingleLine()) {
            m_controller->submit();
            // Submitting goes round insertText, so shift is ended here.
            if (m_shift) tapShift();
            return;
        }
        insertText(QStringLiteral("\n"));
        return;
    case Kind::shift:
        tapShift();
        return;
    case Kind::mode:
        tapMode();
        return;
    case Kind::backspace:
        backspace();
        return;
    case Kind::spacer:
        return;
    }
}

void CustomKeyboardModel::selectCategory(EmojiCategory category) {
    m_category = category;
    Q_EMIT layoutChanged();
}

// Stopping first drops a hold still pending from another letter. Letters without accents start no
// timer, so releasing them simply types them.
void CustomKeyboardModel::letterDown(const QString &letter, QPoint originInWindow) {
    m_accentTimer->stop();
    if (accentsOf(letter).isEmpty()) return;
    m_heldLetter = letter;
    m_heldOrigin = originInWindow;
    m_accentTimer->start(m_settings.holdDelay(), false);
}

void CustomKeyboardModel::letterMove(int pointerXInWindow) {
    if (!m_pickerOrigin || m_pickerItems.isEmpty()) return;
    // With e held the items are e, é and ě: 60 px right of the origin gives 60 / 52, item 1, while
    // positions left of the origin clamp to 0 and those past 156 to 2.
    const int index = std::clamp(int(std::floor(double(pointerXInWindow - m_pickerOrigin->x()) / kPickerPickWidth)), 0,
                                 int(m_pickerItems.size()) - 1);
    // Each signal makes the keyboard build its picker anew, so moves within one item stay quiet.
    if (index == m_pickerSelected) return;
    m_pickerSelected = index;
    Q_EMIT pickerChanged();
}

void CustomKeyboardModel::letterUp(const QString &letter) {
    m_accentTimer->stop();
    if (m_pickerItems.isEmpty()) {
        insertText(shown(letter));
        return;
    }
    // Read before insertText, which ends shift, and before dismissPicker, which empties the list.
    const QString chosen = shown(m_pickerItems.at(m_pickerSelected));
    insertText(chosen);
    dismissPicker();
}

void CustomKeyboardModel::letterCancel() {
    m_accentTimer->stop();
    dismissPicker();
}

void CustomKeyboardModel::showPicker() {
    // The plain letter comes first and is selected, so a long hold without sliding still types it.
    m_pickerItems = QStringList{m_heldLetter} + accentsOf(m_heldLetter);
    m_pickerSelected = 0;
    m_pickerOrigin = m_heldOrigin;
    Q_EMIT pickerChanged();
}

void CustomKeyboardModel::dismissPicker() {
    // letterCancel also calls this with no picker open; no change is signalled then.
    if (m_pickerItems.isEmpty() && !m_pickerOrigin) return;
    m_pickerItems.clear();
    m_pickerSelected = 0;
    m_pickerOrigin.reset();
    Q_EMIT pickerChanged();
}

void CustomKeyboardModel::deleteDown() {
    backspace();
    m_deleteRepeating = false;
    m_deleteTimer->start(m_settings.holdDelay(), false);
}

void CustomKeyboardModel::deleteUp() {
    m_deleteTimer->stop();
    m_deleteRepeating = false;
}

// With a hold delay of 300 ms, deletions fall at 0, 360, 420 and so on: the first shot at 300
// deletes nothing and just switches the timer to repeating.
void CustomKeyboardModel::onDeleteTimer() {
    if (m_deleteRepeating) {
        backspace();
        return;
    }
    m_deleteRepeating = true;
    m_deleteTimer->start(kDeleteRepeat, true);
}

void CustomKeyboardModel::commaDown() {
    m_longPressed = false;
    m_longPressTimer->start(kLongPress, false);
}

void CustomKeyboardModel::commaUp() {
    m_longPressTimer->stop();
    if (!m_longPressed) insertText(QStringLiteral(","));
    m_longPressed = false;
}

} // namespace velorin
