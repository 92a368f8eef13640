/*
 * Reruns the current test in a child process whose environment sets the language or pixel ratio. A
 * marker variable tells the two apart: where it is set, the functions just compare it with the
 * wanted value, which also keeps a child from starting children of its own. Where it is missing,
 * they start the child, check its outcome and answer false.
 */
#include "support/ui_language.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace velorin::test {

namespace {

// Cuts the territory off the locale name: "de_DE" becomes "de".
QString languageCode(QLocale::Language language) {
    return QLocale(language).name().section(QLatin1Char('_'), 0, 0);
}

// Runs the test on hand alone in a child of this test program started with
// `environment`, and expects it to pass.
void runInChild(const QProcessEnvironment &environment, const std::string &label) {
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(test->name());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    const bool finished = child.waitForFinished(60000);
    const QByteArray output = child.readAll();
    EXPECT_TRUE(finished) << label;
    EXPECT_EQ(child.exitCode(), 0) << label << "\n" << output.toStdString();
    // GoogleTest also exits with 0 when the filter matches no test or the test skips itself, so
    // the output must show that one test passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << label << "\n" << output.toStdString();
}

} // namespace

bool runsInUiLanguage(QLocale::Language language) {
    const QString code = languageCode(language);
    if (qEnvironmentVariableIsSet(kUiLanguageVariable)) return qEnvironmentVariable(kUiLanguageVariable) == code;

    auto environment = QProcessEnvironment::systemEnvironment();
    // These take precedence over LANG. The child would also inherit the LC_ALL that this program's
    // main sets for a neutral locale.
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LANGUAGE"}) environment.remove(QLatin1String(variable));
    environment.insert(QStringLiteral("LANG"), QLocale(language).name() + QStringLiteral(".UTF-8"));
    environment.insert(QLatin1String(kUiLanguageVariable), code);
    runInChild(environment, code.toStdString());
    return false;
}

bool runsAtPixelRatio(int ratio) {
    const QString factor = QString::number(ratio);
    if (qEnvironmentVariableIsSet(kPixelRatioVariable)) return qEnvironmentVariable(kPixelRatioVariable) == factor;

    auto environment = QProcessEnvironment::systemEnvironment();
    // Qt multiplies this factor into the screen's own ratio, which is 1 on the offscreen platform.
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), factor);
    environment.insert(QLatin1String(kPixelRatioVariable), factor);
    runInChild(environment, "pixel ratio " + factor.toStdString());
    return false;
}

} // namespace velorin::test
