/*
 * Checks how UiSettings turns stored preferences into typed states, and how changes go back. The
 * tests write raw values to `prefs`, build a UiSettings and compare its states, covering defaults,
 * clamping, fallbacks and parsing. Two ways to change a state are told apart: `apply` stores the
 * value and then announces it, while `set` announces it for this run only. The login state comes
 * from the session instead and follows its replacements.
 */
#include "composition/providers/ui_providers.h"
#include "core/utils/preferences.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// An hour outlasts these tests, so no delayed save or retry comes due in the middle of one. Values
// are read back through the same Preferences object, not from the file.
constexpr Preferences::Timing kNoWindow{.saveWindow = 1h, .retryDelay = 1h};

class UiSettingsTest : public test::TempDirTest {
protected:
    std::shared_ptr<Preferences> prefs =
        std::make_shared<Preferences>(tempPath(QStringLiteral("shared_preferences.json")), kNoWindow);
    // Shared by the UiSettings built in a test, which keep following it. As a fixture member it
    // outlives them, since they are locals or temporaries of the test body.
    StateValue<SessionState> session{SessionState{}};

    // Each call builds a new object over the same preferences and session, which is how a test
    // plays the next start of the application.
    std::unique_ptr<UiSettings> settings() { return std::make_unique<UiSettings>(prefs, session); }
};

TEST_F(UiSettingsTest, EmptyPreferencesGiveEveryDefault) {
    auto ui = settings();
    EXPECT_FALSE(ui->customKeyboardEnabled().get());
    EXPECT_DOUBLE_EQ(ui->fontScale().get(), 0.9);
    EXPECT_EQ(ui->appWallpaper().get().id(), QStringLiteral("none"));
    // rgba() carries the alpha in its top byte, so these comparisons check that the default
    // colours are opaque as well.
    EXPECT_EQ(ui->otherBubbleColor().get().rgba(), 0xFF000000u);
    EXPECT_EQ(ui->myBubbleColor().get().rgba(), 0xFF0D47A1u);
    EXPECT_EQ(ui->networkTheme().get(), NetworkTheme::basic);
    EXPECT_TRUE(ui->statusSharingEnabled().get());
    EXPECT_FALSE(ui->screenshotProtectionEnabled().get());
    EXPECT_FALSE(ui->biometricEnabled().get());
    EXPECT_TRUE(ui->categoryColors().get().isEmpty());
    EXPECT_TRUE(ui->knownCategories().get().isEmpty());
    EXPECT_EQ(ui->customKeyboardKeyColor().get().rgba(), 0xFF2C2C2Eu);
    EXPECT_EQ(ui->customKeyboardBackgroundColor().get().rgba(), 0xFF1C1C1Eu);
    EXPECT_EQ(ui->customKeyboardResponseMs().get(), 350);
    EXPECT_EQ(ui->customKeyboardLanguage().get(), CustomKeyboardLanguage::czech);

    EXPECT_FALSE(ui->selectedChatContact().get().has_value());
    EXPECT_FALSE(ui->expandedContactPhone().get().has_value());
    EXPECT_FALSE(ui->pendingDeepLinkRoomId().get().has_value());
    EXPECT_FALSE(ui->pendingAiJobId().get().has_value());
    EXPECT_FALSE(ui->isLoggedIn().get());
}

TEST_F(UiSettingsTest, StoredValuesAreReadByTheirRules) {
    prefs->setBool(QStringLiteral("custom_keyboard_enabled"), true);
    prefs->setDouble(QStringLiteral("font_scale"), 1.2);
    prefs->setString(QStringLiteral("app_wallpaper_id"), QStringLiteral("grad_galaxy"));
    // 4279060385 is 0xFF0D47A1, or alpha FF, red 0D, green 47, blue A1. It is beyond the signed
    // 32-bit range, so colours have to be stored as 64-bit integers.
    prefs->setInt(QStringLiteral("bubble_color_other"), 4279060385);
    prefs->setBool(QStringLiteral("status_sharing_enabled"), false);
    prefs->setBool(QStringLiteral("screenshot_protection_enabled"), true);
    prefs->setBool(QStringLiteral("biometric_enabled"), true);
    prefs->setStringList(QStringLiteral("contact_categories"), {QStringLiteral("Work"), QStringLiteral("Rodina")});
    prefs->setInt(QStringLiteral("custom_keyboard_response_ms"), 120);
    prefs->setString(QStringLiteral("custom_keyboard_language"), QStringLiteral("english"));
    // The signed 32-bit form of opaque red still reads byte by byte.
    prefs->setInt(QStringLiteral("custom_keyboard_key_color"), -65536);

    auto ui = settings();
    EXPECT_TRUE(ui->customKeyboardEnabled().get());
    EXPECT_DOUBLE_EQ(ui->fontScale().get(), 1.2);
    EXPECT_EQ(ui->appWallpaper().get().id(), QStringLiteral("grad_galaxy"));
    EXPECT_EQ(ui->otherBubbleColor().get(), QColor(0x0D, 0x47, 0xA1, 0xFF));
    EXPECT_FALSE(ui->statusSharingEnabled().get());
    EXPECT_TRUE(ui->screenshotProtectionEnabled().get());
    EXPECT_TRUE(ui->biometricEnabled().get());
    EXPECT_EQ(ui->knownCategories().get(), (QStringList{QStringLiteral("Work"), QStringLiteral("Rodina")}));
    EXPECT_EQ(ui->customKeyboardResponseMs().get(), 120);
    EXPECT_EQ(ui->customKeyboardLanguage().get(), CustomKeyboardLanguage::english);
    // The low 32 bits of -65536 are 0xFFFF0000: alpha and red are FF, green and blue 0.
    EXPECT_EQ(ui->customKeyboardKeyColor().get(), QColor(0xFF, 0, 0, 0xFF));
}

TEST_F(UiSettingsTest, NetworkThemeOrdinalIsClamped) {
    // Ordinals run from 0 (none) to 7 (pink). A number outside goes to the nearer end: -3 gives
    // none, 8 and 12 give pink. The stored number is the position in the enum, so reordering the
    // themes would change what existing settings mean.
    const struct {
        qint64 stored;
        NetworkTheme::Value expected;
    } cases[] = {{12, NetworkTheme::pink}, {-3, NetworkTheme::none}, {0, NetworkTheme::none},
                 {3, NetworkTheme::red},   {7, NetworkTheme::pink},  {8, NetworkTheme::pink}};
    for (const auto &c : cases) {
        prefs->setInt(QStringLiteral("network_theme_ordinal"), c.stored);
        EXPECT_EQ(settings()->networkTheme().get(), c.expected) << c.stored;
    }
}

TEST_F(UiSettingsTest, OnlyTheExactTextEnglishPicksTheEnglishLayout) {
    // The match is case-sensitive and nothing is trimmed, so "English" and "english " with a
    // trailing space both fall back to the Czech layout.
    const struct {
        QString stored;
        CustomKeyboardLanguage expected;
    } cases[] = {{QStringLiteral("english"), CustomKeyboardLanguage::english},
                 {QStringLiteral("English"), CustomKeyboardLanguage::czech},
                 {QStringLiteral("english "), CustomKeyboardLanguage::czech},
                 {QStringLiteral("czech"), CustomKeyboardLanguage::czech},
                 {QString(), CustomKeyboardLanguage::czech}};
    for (const auto &c : cases) {
        prefs->setString(QStringLiteral("custom_keyboard_language"), c.stored);
        EXPECT_EQ(settings()->customKeyboardLanguage().get(), c.expected) << c.stored.toStdString();
    }
}

TEST_F(UiSettingsTest, TheStoredHoldDelayIsKeptWithinTheSlidersRange) {
    const struct {
        qint64 stored;
        // The range is 30 to 700 with both ends included. The neighbours 29 and 701 pin the
        // limits, and values inside the range pass through unchanged.
        qint64 expected;
    } cases[] = {{0, 30}, {-50, 30}, {29, 30}, {30, 30}, {350, 350}, {700, 700}, {701, 700}, {60000, 700}};
    for (const auto &c : cases) {
        prefs->setInt(QStringLiteral("custom_keyboard_response_ms"), c.stored);
        EXPECT_EQ(settings()->customKeyboardResponseMs().get(), c.expected) << c.stored;
    }
}

TEST_F(UiSettingsTest, AnUnknownWallpaperIdGivesTheBlackNonePreset) {
    prefs->setString(QStringLiteral("app_wallpaper_id"), QStringLiteral("grad_unknown"));
    // Copied on purpose: the UiSettings is a temporary that is gone at the end of this statement,
    // so a reference into it would dangle.
    const AppWallpaper wallpaper = settings()->appWallpaper().get();
    // The result carries the preset's own id, not the unknown one that was stored.
    EXPECT_EQ(wallpaper.id(), QStringLiteral("none"));
    EXPECT_EQ(wallpaper.label(), QStringLiteral("Černá (výchozí)"));
    EXPECT_EQ(wallpaper.colors(), QList<QColor>{QColor(0, 0, 0)});
}

TEST_F(UiSettingsTest, CategoryColorsSplitAtTheLastSeparatorAndSkipWhatIsNoInteger) {
    prefs->setStringList(QStringLiteral("contact_category_colors"),
                         {QStringLiteral("Work::255"), QStringLiteral("Family"), QStringLiteral("Home::blue"),
                          QStringLiteral("a::b::5"), QStringLiteral("Gym:: 7"), QStringLiteral("Empty::"),
                          QStringLiteral("Twice::1"), QStringLiteral("Twice::4279060385")});
    // "a::b::5" splits at its last separator into the name "a::b" and the number 5. "Family" has
    // no separator; "Home::blue", "Gym:: 7" with its space and "Empty::" have no valid integer, so
    // all four are skipped without affecting their neighbours. For a repeated name the later item
    // wins, so Twice is 4279060385 and not 1.
    const CategoryColors expected{{QStringLiteral("Work"), 255},
                                  {QStringLiteral("a::b"), 5},
                                  {QStringLiteral("Twice"), 4279060385}};
    EXPECT_EQ(settings()->categoryColors().get(), expected);
}

TEST_F(UiSettingsTest, AppliedValuesAreStoredThenAnnouncedAndReadBackAtTheNextStart) {
    auto ui = settings();
    QColor seenInStore;
    // Reads the store from inside the signal handler, which is the only moment that shows the
    // order. Were the signal sent before the write, the missing key would give 0 and the
    // comparison after `apply` would fail.
    QObject::connect(&ui->myBubbleColor(), &StateValueSignals::changed, [&] {
        seenInStore = QColor::fromRgba(QRgb(prefs->getInt(QStringLiteral("bubble_color_mine")).value_or(0)));
    });
    ui->myBubbleColor().apply(QColor::fromRgba(4279060385));
    EXPECT_EQ(seenInStore.rgba(), 0xFF0D47A1u);
    // Written back as the positive 64-bit number, not in the negative signed 32-bit form that
    // reading also accepts.
    EXPECT_EQ(prefs->getInt(QStringLiteral("bubble_color_mine")), qint64(0xFF0D47A1));

    ui->fontScale().apply(1.3);
    ui->appWallpaper().apply(AppWallpaper::byId(QStringLiteral("solid_teal")));
    ui->networkTheme().apply(NetworkTheme::gold);
    ui->customKeyboardLanguage().apply(CustomKeyboardLanguage::english);
    ui->customKeyboardResponseMs().apply(200);
    ui->biometricEnabled().apply(true);
    ui->knownCategories().apply({QStringLiteral("Práce")});
    ui->categoryColors().apply({{QStringLiteral("a::b"), 5}, {QStringLiteral("Work"), 4279060385}});
    // The layout is stored as text and the theme as its ordinal, where gold is 6. Both forms must
    // match what reading expects, or the choice would be lost at the next start.
    EXPECT_EQ(prefs->getString(QStringLiteral("custom_keyboard_language")), QStringLiteral("english"));
    EXPECT_EQ(prefs->getInt(QStringLiteral("network_theme_ordinal")), 6);

    // A second object over the same preferences, so what it shows can only have come through the
    // store.
    auto again = settings();
    EXPECT_EQ(again->myBubbleColor().get(), QColor(0x0D, 0x47, 0xA1));
    EXPECT_DOUBLE_EQ(again->fontScale().get(), 1.3);
    EXPECT_EQ(again->appWallpaper().get().id(), QStringLiteral("solid_teal"));
    EXPECT_EQ(again->networkTheme().get(), NetworkTheme::gold);
    EXPECT_EQ(again->customKeyboardLanguage().get(), CustomKeyboardLanguage::english);
    EXPECT_EQ(again->customKeyboardResponseMs().get(), 200);
    EXPECT_TRUE(again->biometricEnabled().get());
    EXPECT_EQ(again->knownCategories().get(), QStringList{QStringLiteral("Práce")});
    // The name "a::b" contains the separator itself and survives the round trip because reading
    // splits at the last one.
    EXPECT_EQ(again->categoryColors().get(), ui->categoryColors().get());
}

TEST_F(UiSettingsTest, EveryReplacementIsAnnouncedAlsoAnEqualOne) {
    auto ui = settings();
    int announced = 0;
    QObject::connect(&ui->pendingDeepLinkRoomId(), &StateValueSignals::changed, [&] { ++announced; });
    ui->pendingDeepLinkRoomId().set(QStringLiteral("420123456789"));
    ui->pendingDeepLinkRoomId().set(QStringLiteral("420123456789"));
    // Both calls count although the second brings the same text: states do not filter out equal
    // values, so a listener must cope with repeats.
    EXPECT_EQ(announced, 2);
    // A state replaced for this run only leaves the store alone.
    ui->fontScale().set(1.4);
    EXPECT_FALSE(prefs->contains(QStringLiteral("font_scale")));
}

TEST_F(UiSettingsTest, LoggedInFollowsEveryReplacementOfTheSession) {
    // Set before the UiSettings is built, so the login state must start from the current session
    // and not wait for its first change.
    session.set(SessionState{.phone = QStringLiteral("420123456789"), .name = QStringLiteral("Eva")});
    auto ui = settings();
    EXPECT_TRUE(ui->isLoggedIn().get());
    int announced = 0;
    QObject::connect(&ui->isLoggedIn(), &StateValueSignals::changed, [&] { ++announced; });
    // The phone stays and only the name is emptied, which already counts as logged out: a phone
    // alone is not enough.
    session.set(SessionState{.phone = QStringLiteral("420123456789"), .name = QString()});
    EXPECT_FALSE(ui->isLoggedIn().get());
    session.set(SessionState{});
    EXPECT_FALSE(ui->isLoggedIn().get());
    // The login state went from true to false once, yet both session replacements made after
    // connecting are announced, the second going from false to false.
    EXPECT_EQ(announced, 2);
}

} // namespace
} // namespace velorin
