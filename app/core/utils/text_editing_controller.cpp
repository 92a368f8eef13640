/*
 * Each edit builds a new `TextEditingValue` with the caret placed and leaves the old one as it
 * was; the controller swaps a value in and announces it only when it differs.
 */
#include "core/utils/text_editing_controller.h"

#include <algorithm>

namespace velorin {

namespace {

// The end of the text counts: a caret may stand after the last character.
bool isOffset(int offset, const QString &text) {
    return offset >= 0 && offset <= text.size();
}

} // namespace

// One bad offset discards the other too: base 2 and extent 9 in a five-unit text give 5 at both
// ends, so an insertion appends and replaces nothing.
int TextEditingValue::editStart() const {
    if (!isOffset(selectionBase, text) || !isOffset(selectionExtent, text)) return int(text.size());
    return std::min(selectionBase, selectionExtent);
}

int TextEditingValue::editEnd() const {
    if (!isOffset(selectionBase, text) || !isOffset(selectionExtent, text)) return int(text.size());
    return std::max(selectionBase, selectionExtent);
}

TextEditingValue TextEditingValue::inserted(const QString &insertion) const {
    const int start = editStart();
    QString edited = text;
    edited.replace(start, editEnd() - start, insertion);
    return withCaret(std::move(edited), start + int(insertion.size()));
}

std::optional<TextEditingValue> TextEditingValue::afterBackspace() const {
    if (text.isEmpty()) return std::nullopt;
    int start = editStart();
    const int end = editEnd();
    if (start == end) {
        if (start == 0) return std::nullopt;
        // `start >= 2` keeps the second look-up in range; a lone surrogate goes as one unit.
        const bool pair = start >= 2 && text.at(start - 1).isLowSurrogate() && text.at(start - 2).isHighSurrogate();
        start -= pair ? 2 : 1;
    }
    QString edited = text;
    edited.remove(start, end - start);
    return withCaret(std::move(edited), start);
}

TextEditingController::TextEditingController(QString text, QObject *parent)
    : QObject(parent), m_value{std::move(text)} {}

void TextEditingController::setValue(TextEditingValue value) {
    // The offsets are compared too, so a moved caret alone is announced.
    if (value == m_value) return;
    m_value = std::move(value);
    Q_EMIT changed();
}

void TextEditingController::setText(QString text) {
    setValue({std::move(text)});
}

} // namespace velorin
