#include "support/ui_language.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace velorin::test {

namespace {

QString languageCode(QLocale::Language language) {
    return QLocale(language).name().section(QLatin1Char('_'), 0, 0);
}

} // namespace

bool runsInUiLanguage(QLocale::Language language) {
    const QString code = languageCode(language);
    if (qEnvironmentVariableIsSet(kUiLanguageVariable)) return qEnvironmentVariable(kUiLanguageVariable) == code;

    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(test->name());
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LANGUAGE"}) environment.remove(QLatin1String(variable));
    environment.insert(QStringLiteral("LANG"), QLocale(language).name() + QStringLiteral(".UTF-8"));
    environment.insert(QLatin1String(kUiLanguageVariable), code);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    const bool finished = child.waitForFinished(60000);
    const QByteArray output = child.readAll();
    EXPECT_TRUE(finished) << code.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << code.toStdString() << "\n" << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << code.toStdString() << "\n" << output.toStdString();
    return false;
}

} // namespace velorin::test
