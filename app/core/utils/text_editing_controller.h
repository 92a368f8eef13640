#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace velorin {

// The text of one input with its selection, offsets in UTF-16 code units.
// An offset of −1 means no selection at all: edits then act at the end.
struct TextEditingValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;

    static TextEditingValue withCaret(QString text, int caret) { return {std::move(text), caret, caret}; }

    // The range an edit replaces: the selection, or the end of the text when
    // there is none (a negative or out-of-range offset counts as the end).
    int editStart() const;
    int editEnd() const;

    // `inserted` takes the place of the range; the caret lands after it.
    TextEditingValue inserted(const QString &inserted) const;
    // A selection goes; else the character before the caret: one code unit,
    // or both units of a surrogate pair. Nothing to remove gives nothing.
    std::optional<TextEditingValue> afterBackspace() const;

    friend bool operator==(const TextEditingValue &, const TextEditingValue &) = default;
};

// The text of one input shared between the field that shows it and whatever
// else edits it (the on-screen keyboard, the emoji panel). `changed` fires
// after every change of the value, whoever made it.
class TextEditingController : public QObject {
    Q_OBJECT
public:
    explicit TextEditingController(QString text = {}, QObject *parent = nullptr);

    const TextEditingValue &value() const { return m_value; }
    // Announces nothing when the value stays the same.
    void setValue(TextEditingValue value);
    const QString &text() const { return m_value.text; }
    // The new text with no selection.
    void setText(QString text);

    // A single-line input never takes a line feed: Return submits it instead.
    bool isSingleLine() const { return m_singleLine; }
    void setSingleLine(bool singleLine) { m_singleLine = singleLine; }
    void submit() { Q_EMIT submitted(); }

Q_SIGNALS:
    void changed();
    void submitted();

private:
    TextEditingValue m_value;
    bool m_singleLine = false;
};

} // namespace velorin
