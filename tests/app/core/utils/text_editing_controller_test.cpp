/*
 * Covers the editing rules of TextEditingValue, a text with a selection from base to extent, and
 * the change signal of TextEditingController, which holds such a value. Insertion and backspace
 * leave the value they are called on as it is and return the next one, so the tables compare a
 * value before with the one expected after. Offsets count UTF-16 units, which is why the emoji
 * cases matter.
 */
#include "core/utils/text_editing_controller.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// The polar bear: U+1F43B U+200D U+2744 U+FE0F, five UTF-16 code units.
const QString kPolarBear = QString::fromUtf8("\xF0\x9F\x90\xBB\xE2\x80\x8D\xE2\x9D\x84\xEF\xB8\x8F");
// One character made of two UTF-16 units, a surrogate pair.
const QString kThumbsUp = QString::fromUtf8("\xF0\x9F\x91\x8D");

// Passes the offsets on unchecked, so a case can have a backward selection (base after extent),
// offsets past the end, or -1 for none.
TextEditingValue selected(const QString &text, int base, int extent) {
    return {text, base, extent};
}

// The caret lands at the start of the range plus the length inserted: replacing 5 to 10 with the
// four units of "lidi" puts it at 9. A backward selection covers the same range as a forward one.
// If either offset is -1 or lies past the end, the selection is ignored and the text is appended.
TEST(TextEditingValueTest, InsertionReplacesTheRangeAndPutsTheCaretAfterIt) {
    const struct {
        const char *name;
        TextEditingValue before;
        QString insertion;
        TextEditingValue after;
    } cases[] = {
        {"caret inside", TextEditingValue::withCaret(QStringLiteral("ahoj"), 2), QStringLiteral("x"),
         TextEditingValue::withCaret(QStringLiteral("ahxoj"), 3)},
        {"selection replaced", selected(QStringLiteral("ahoj svete"), 5, 10), QStringLiteral("lidi"),
         TextEditingValue::withCaret(QStringLiteral("ahoj lidi"), 9)},
        {"backward selection", selected(QStringLiteral("ahoj svete"), 10, 5), QStringLiteral("!"),
         TextEditingValue::withCaret(QStringLiteral("ahoj !"), 6)},
        {"polar bear counts five units", TextEditingValue::withCaret(QStringLiteral("ab"), 1), kPolarBear,
         TextEditingValue::withCaret(QStringLiteral("a") + kPolarBear + QStringLiteral("b"), 6)},
        {"no selection appends", selected(QStringLiteral("ahoj"), -1, -1), QStringLiteral("!"),
         TextEditingValue::withCaret(QStringLiteral("ahoj!"), 5)},
        {"half a selection appends", selected(QStringLiteral("ahoj"), -1, 2), QStringLiteral("!"),
         TextEditingValue::withCaret(QStringLiteral("ahoj!"), 5)},
        {"offset past the end appends", selected(QStringLiteral("ahoj"), 9, 9), QStringLiteral("!"),
         TextEditingValue::withCaret(QStringLiteral("ahoj!"), 5)},
        {"into empty text", selected(QString(), -1, -1), QStringLiteral("e"),
         TextEditingValue::withCaret(QStringLiteral("e"), 1)},
    };
    for (const auto &c : cases) EXPECT_EQ(c.before.inserted(c.insertion), c.after) << c.name;
}

// With a caret at 3 behind "a" and the thumbs-up, both units of the pair go and the caret falls to
// 1; removing one unit would leave a broken character.
TEST(TextEditingValueTest, BackspaceRemovesTheSelectionOrOneCharacterNeverHalfAPair) {
    const struct {
        const char *name;
        TextEditingValue before;
        // nullopt says that there was nothing to delete, which a caller can tell from a value that
        // changed.
        std::optional<TextEditingValue> after;
    } cases[] = {
        {"one unit", TextEditingValue::withCaret(QStringLiteral("ahoj"), 3),
         TextEditingValue::withCaret(QStringLiteral("ahj"), 2)},
        {"a surrogate pair whole", TextEditingValue::withCaret(QStringLiteral("a") + kThumbsUp, 3),
         TextEditingValue::withCaret(QStringLiteral("a"), 1)},
        {"selection only", selected(QStringLiteral("ahoj svete"), 4, 10),
         TextEditingValue::withCaret(QStringLiteral("ahoj"), 4)},
        {"no selection takes the last", selected(QStringLiteral("ahoj"), -1, -1),
         TextEditingValue::withCaret(QStringLiteral("aho"), 3)},
        {"no selection takes a last pair whole", selected(QStringLiteral("a") + kThumbsUp, -1, -1),
         TextEditingValue::withCaret(QStringLiteral("a"), 1)},
        {"caret at the start", TextEditingValue::withCaret(QStringLiteral("ahoj"), 0), std::nullopt},
        {"empty text", selected(QString(), -1, -1), std::nullopt},
        {"empty text with a caret", TextEditingValue::withCaret(QString(), 0), std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(c.before.afterBackspace(), c.after) << c.name;
}

TEST(TextEditingControllerTest, AnnouncesEveryChangeButNotTheSameValueAgain) {
    TextEditingController controller(QStringLiteral("ahoj"));
    int changes = 0;
    QObject::connect(&controller, &TextEditingController::changed, [&] { ++changes; });
    // The text stays the same, but moving the caret is a change too. The second, identical call
    // must stay silent.
    controller.setValue(TextEditingValue::withCaret(QStringLiteral("ahoj"), 2));
    controller.setValue(TextEditingValue::withCaret(QStringLiteral("ahoj"), 2));
    // The lambda runs inside setValue, so the count is up to date without an event loop.
    EXPECT_EQ(changes, 1);
    controller.setText(QStringLiteral("nazdar"));
    EXPECT_EQ(changes, 2);
    // setText gives up the old caret and leaves no selection, since the old offsets belong to
    // another text.
    EXPECT_EQ(controller.value(), selected(QStringLiteral("nazdar"), -1, -1));
}

} // namespace
} // namespace velorin
