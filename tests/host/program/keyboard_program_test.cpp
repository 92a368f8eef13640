#include "screen_text.h"
#include "signed_in_program.h"

#include "support/wait_for.h"

#include <QImage>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

// The keys' colour until the user picks another.
constexpr QRgb kKeyColor = 0xFF2C2C2E;
// The keyboard is at most this high (three rows of letters and the bottom row).
constexpr int kKeyboardArea = 300;

class KeyboardProgram : public SignedInProgram {
protected:
    // The keys of the on-screen keyboard as they stand on the screenshot,
    // row by row from the top (letters, then the bottom row), each row from
    // the left; none while the keyboard is not shown.
    std::optional<QList<QList<QRect>>> keysOnScreen(const QString &screenshot) const {
        const QImage screen(screenshot);
        const QRect window = windowArea();
        const QRect area = QRect(window.left(), window.bottom() - kKeyboardArea, window.width(), kKeyboardArea)
                               .intersected(screen.rect());
        auto isKey = [&](int x, int y) { return isKeyColor(screen.pixel(x, y)); };
        // A band of keys: lines of the screen more than half of which is key.
        QList<std::pair<int, int>> bands;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            int keyPixels = 0;
            for (int x = area.left(); x <= area.right(); ++x) keyPixels += isKey(x, y) ? 1 : 0;
            const bool keyLine = keyPixels > area.width() / 2;
            if (!keyLine) continue;
            if (!bands.isEmpty() && bands.last().second == y - 1)
                bands.last().second = y;
            else
                bands.append({y, y});
        }
        if (bands.size() != 4) return std::nullopt;
        QList<QList<QRect>> rows;
        for (const auto &[top, bottom] : bands) {
            // Below the rounded corners and above the labels.
            const int probe = top + (bottom - top) / 5;
            QList<QRect> keys;
            for (int x = area.left(); x <= area.right(); ++x) {
                if (!isKey(x, probe)) continue;
                const int left = x;
                while (x <= area.right() && isKey(x, probe)) ++x;
                keys.append(QRect(QPoint(left, top), QPoint(x - 1, bottom)));
            }
            rows.append(keys);
        }
        return rows;
    }

    // The search button: the light icon left of the settings button.
    std::optional<QPoint> searchButton(const QString &screenshot) const {
        const auto settings = settingsButton(screenshot);
        if (!settings) return std::nullopt;
        const QRect window = windowArea();
        return rightmostIcon(screenshot, QRect(QPoint(window.left(), window.top()),
                                               QPoint(settings->x() - kIconGap, window.top() + kHeaderHeight)));
    }

    // Switches the on-screen keyboard on in its dialog from the drawer.
    void switchTheKeyboardOn() {
        switchOn(QStringLiteral("Custom keyboard"), QStringLiteral("Use the Velorin keyboard"),
                 QStringLiteral("program_keyboard"));
    }

    // Taps the letter at `index` of the keyboard's `row` (0 is the top row).
    void tapKey(int row, int index, const QString &name) {
        const auto keys = keysOnScreen(saveScreenAs(name));
        ASSERT_TRUE(keys) << "the keyboard is not shown before " << name.toStdString();
        ASSERT_LT(index, (*keys)[row].size()) << name.toStdString();
        clickAt((*keys)[row][index].center());
    }

    static bool isKeyColor(QRgb pixel) {
        return std::abs(qRed(pixel) - qRed(kKeyColor)) <= 2 && std::abs(qGreen(pixel) - qGreen(kKeyColor)) <= 2 &&
               std::abs(qBlue(pixel) - qBlue(kKeyColor)) <= 2;
    }

    static constexpr int kHeaderHeight = 56;
    static constexpr int kIconGap = 18;
};

TEST_F(KeyboardProgram, AWordIsTypedIntoTheSearchFieldOnTheOnScreenKeyboard) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(switchTheKeyboardOn());

    // The search field takes the focus as it opens, and the keyboard slides in.
    std::optional<QList<QList<QRect>>> keys;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QString shot = saveScreenAs(QStringLiteral("program_keyboard_search"));
            if ((keys = keysOnScreen(shot))) return true;
            if (const auto search = searchButton(shot)) clickAt(*search);
            return (keys = keysOnScreen(saveScreenAs(QStringLiteral("program_keyboard_search")))).has_value();
        },
        60s))
        << "the keyboard did not come with the search field";
    // Three rows of letters, QWERTZ: ten keys, nine, and y to m between shift and delete.
    ASSERT_EQ((*keys)[0].size(), 10);
    ASSERT_EQ((*keys)[1].size(), 9);
    ASSERT_EQ((*keys)[2].size(), 9);

    // a, h (second row), o (first row), j (second row): each tap leaves the
    // keyboard in place for the next one.
    ASSERT_NO_FATAL_FAILURE(tapKey(1, 0, QStringLiteral("program_keyboard_a")));
    ASSERT_NO_FATAL_FAILURE(tapKey(1, 5, QStringLiteral("program_keyboard_h")));
    ASSERT_NO_FATAL_FAILURE(tapKey(0, 8, QStringLiteral("program_keyboard_o")));
    ASSERT_NO_FATAL_FAILURE(tapKey(1, 6, QStringLiteral("program_keyboard_j")));
    const QRect window = windowArea();
    EXPECT_TRUE(waitForPhrase(QStringLiteral("ahoj"), QStringLiteral("program_keyboard_typed"),
                              QRect(window.left(), window.top(), window.width(), kHeaderHeight * 2)))
        << "the search field does not hold the word typed";
    EXPECT_TRUE(keysOnScreen(saveScreenAs(QStringLiteral("program_keyboard_typed_keys"))))
        << "the keyboard went away while typing";
}

} // namespace
} // namespace velorin::host
