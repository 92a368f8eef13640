/*
 * Checks how the system locale selects the language of the program. Choosing the UI language falls
 * back to English for the tested locales that are not Czech, while looking up the AppLocalizations
 * of a locale throws for a language without translations. FixedLocale replaces the system locale,
 * so one process can try several.
 */
#include "core/utils/app_exception.h"
#include "l10n/app_localizations.h"
#include "l10n/app_strings.h"
#include "support/fakes/fixed_locale.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(AppLocale, OnlyTheCzechLanguageCodeGivesCzech) {
    const struct {
        QLocale system;
        bool czech;
    } cases[] = {
        {QLocale(QLocale::Czech, QLocale::CzechRepublic), true},
        {QLocale(QLocale::Slovak, QLocale::Slovakia), false},
        {QLocale(QLocale::German, QLocale::Germany), false},
        {QLocale(QLocale::English, QLocale::UnitedStates), false},
    };
    for (const auto &c : cases) {
        const test::FixedLocale system(c.system);
        EXPECT_EQ(system.appLocale().language() == QLocale::Czech, c.czech) << c.system.name().toStdString();
        EXPECT_EQ(system.strings().isEnglish(), !c.czech) << c.system.name().toStdString();
    }
}

TEST(AppLocale, ATextBuiltAfterALanguageChangeFollowsIt) {
    test::FixedLocale system(QLocale(QLocale::Czech, QLocale::CzechRepublic));
    // The strings object keeps the language it was built with: the one taken before the change
    // still answers "Ano", and only a new one answers "Yes".
    const auto before = system.strings();
    system.set(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const auto after = system.strings();
    EXPECT_EQ(before.tr2(QStringLiteral("Yes"), QStringLiteral("Ano")), QStringLiteral("Ano"));
    EXPECT_EQ(after.tr2(QStringLiteral("Yes"), QStringLiteral("Ano")), QStringLiteral("Yes"));
}

TEST(LookupAppLocalizations, PicksByLanguageCodeAndRefusesOthers) {
    EXPECT_EQ(lookupAppLocalizations(QLocale(QLocale::English, QLocale::UnitedStates)), AppLocalizationsEn());
    EXPECT_EQ(lookupAppLocalizations(QLocale(QLocale::Czech, QLocale::CzechRepublic)), AppLocalizationsCs());
    try {
        lookupAppLocalizations(QLocale(QLocale::German, QLocale::Germany));
        // FAIL() returns from the test instead of throwing, so the catch block sees only what the
        // lookup threw.
        FAIL() << "German must be refused";
    } catch (const AppException &e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"de_DE\"")));
    }
    EXPECT_TRUE(isSupportedLocale(QLocale(QLocale::Czech, QLocale::CzechRepublic)));
    // Unsupported here means no translations of its own; the UI choice above turns the same locale
    // into English.
    EXPECT_FALSE(isSupportedLocale(QLocale(QLocale::Slovak, QLocale::Slovakia)));
    EXPECT_EQ(supportedLanguageCodes(), (QStringList{QStringLiteral("cs"), QStringLiteral("en")}));
}

} // namespace
} // namespace velorin
