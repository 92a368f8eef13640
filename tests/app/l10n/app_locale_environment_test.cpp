#include "support/build_paths.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace velorin {
namespace {

// The system locale is read once per process: each LANG is tried in a probe
// process of its own.
TEST(AppLocaleFromEnvironment, OnlyCzechLangGivesCzech) {
    const struct {
        const char *lang;
        const char *expected;
    } cases[] = {
        {"cs_CZ.UTF-8", "cs english=0"},
        {"sk_SK.UTF-8", "en english=1"},
        {"de_DE.UTF-8", "en english=1"},
    };
    for (const auto &c : cases) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LC_ALL"));
        environment.remove(QStringLiteral("LC_MESSAGES"));
        environment.remove(QStringLiteral("LANGUAGE"));
        environment.insert(QStringLiteral("LANG"), QLatin1String(c.lang));
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(test::appLocaleProbePath(), {});
        ASSERT_TRUE(probe.waitForFinished(60000)) << c.lang;
        EXPECT_EQ(probe.exitCode(), 0) << c.lang;
        EXPECT_EQ(probe.readAllStandardOutput().trimmed(), QByteArray(c.expected)) << c.lang;
    }
}

} // namespace
} // namespace velorin
