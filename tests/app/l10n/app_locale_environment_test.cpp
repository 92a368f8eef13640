#include "l10n/app_strings.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace velorin {
namespace {

// The system locale is read once per process, so each language runs in a
// child process of this test program started with that LANG.
constexpr const char *kExpectedVariable = "VELORIN_EXPECTED_UI_LANGUAGE";

TEST(AppLocaleFromEnvironment, ChildReportsItsLanguage) {
    if (!qEnvironmentVariableIsSet(kExpectedVariable)) GTEST_SKIP() << "runs as a child of the LANG test";
    const QString expected = qEnvironmentVariable(kExpectedVariable);
    EXPECT_EQ(appLocale().name().section(QLatin1Char('_'), 0, 0), expected);
    EXPECT_EQ(appStrings().isEnglish(), expected == QLatin1String("en"));
}

TEST(AppLocaleFromEnvironment, OnlyCzechLangGivesCzech) {
    const struct {
        const char *lang;
        const char *expected;
    } cases[] = {
        {"cs_CZ.UTF-8", "cs"},
        {"sk_SK.UTF-8", "en"},
        {"de_DE.UTF-8", "en"},
    };
    for (const auto &c : cases) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LC_ALL"));
        environment.remove(QStringLiteral("LC_MESSAGES"));
        environment.remove(QStringLiteral("LANGUAGE"));
        environment.insert(QStringLiteral("LANG"), QLatin1String(c.lang));
        environment.insert(QLatin1String(kExpectedVariable), QLatin1String(c.expected));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=AppLocaleFromEnvironment.ChildReportsItsLanguage")});
        ASSERT_TRUE(child.waitForFinished(60000)) << c.lang;
        const QByteArray output = child.readAllStandardOutput();
        EXPECT_EQ(child.exitCode(), 0) << c.lang << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << c.lang << "\n" << output.toStdString();
    }
}

} // namespace
} // namespace velorin
