/*
 * Checks that secure storage reports an error when no secret service answers, and does not fall
 * back to a readable file.
 */
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "support/wait_for.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace velorin::host {
namespace {

// Runs with no session bus, so no Secret Service can answer.
TEST(KeychainWithoutService, FailsClearlyAndWritesNothingInTheClear) {
    QTemporaryDir home;
    // Set before the storage is made, so that a file it might write lands in the temporary home.
    // They stay set for the rest of the process.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());

    KeychainSecureStorage storage(QStringLiteral("Velorin tests"));
    auto written = test::waitFor(storage.write(QStringLiteral("k"), QStringLiteral("top-secret-value")));
    EXPECT_FALSE(written.ok);
    EXPECT_TRUE(written.error.startsWith(QStringLiteral("Secure storage unavailable")));

    auto read = test::waitFor(storage.read(QStringLiteral("k")));
    EXPECT_TRUE(read.failed());
    EXPECT_FALSE(read.error.isEmpty());

    // Hidden entries must be included, since .config and .local begin with a dot. A home without
    // files passes, as nothing was written.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("top-secret-value")) << file.fileName().toStdString();
    }
}

} // namespace
} // namespace velorin::host
