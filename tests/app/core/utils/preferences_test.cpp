#include "core/utils/preferences.h"
#include "support/temp_dir.h"

#include <QFile>
#include <limits>
#include <gtest/gtest.h>

namespace velorin {
namespace {

class PreferencesTest : public test::TempDirTest {
protected:
    QString file() const { return tempPath(QStringLiteral("prefs/shared_preferences.json")); }
};

TEST_F(PreferencesTest, EveryTypeSurvivesAReloadFromDisk) {
    const qint64 accent = 0xFF0D47A1;
    {
        Preferences prefs(file());
        EXPECT_TRUE(prefs.setInt(QStringLiteral("accent"), accent));
        EXPECT_TRUE(prefs.setInt(QStringLiteral("big"), std::numeric_limits<qint64>::max()));
        EXPECT_TRUE(prefs.setBool(QStringLiteral("enabled"), false));
        EXPECT_TRUE(prefs.setDouble(QStringLiteral("scale"), 1.0));
        EXPECT_TRUE(prefs.setString(QStringLiteral("name"), QStringLiteral("Žluťoučký kůň")));
        EXPECT_TRUE(prefs.setStringList(QStringLiteral("ids"), {QStringLiteral("a"), QString()}));
        // Visible at once, before any reload.
        EXPECT_EQ(prefs.getInt(QStringLiteral("accent")), accent);
    }
    Preferences reloaded(file());
    EXPECT_EQ(reloaded.getInt(QStringLiteral("accent")), accent);
    EXPECT_EQ(reloaded.getInt(QStringLiteral("big")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(reloaded.getBool(QStringLiteral("enabled")), false);
    EXPECT_EQ(reloaded.getDouble(QStringLiteral("scale")), 1.0);
    EXPECT_EQ(reloaded.getString(QStringLiteral("name")), QStringLiteral("Žluťoučký kůň"));
    EXPECT_EQ(reloaded.getStringList(QStringLiteral("ids")), (QStringList{QStringLiteral("a"), QString()}));
}

TEST_F(PreferencesTest, AValueReadUnderAnotherTypeIsAbsent) {
    Preferences prefs(file());
    prefs.setString(QStringLiteral("n"), QStringLiteral("5"));
    prefs.setDouble(QStringLiteral("d"), 2.5);
    prefs.setInt(QStringLiteral("i"), 3);
    EXPECT_FALSE(prefs.getInt(QStringLiteral("n")).has_value());
    EXPECT_FALSE(prefs.getBool(QStringLiteral("n")).has_value());
    EXPECT_FALSE(prefs.getInt(QStringLiteral("d")).has_value());
    EXPECT_FALSE(prefs.getString(QStringLiteral("i")).has_value());
    EXPECT_EQ(prefs.getDouble(QStringLiteral("i")), 3.0);
    EXPECT_FALSE(prefs.getString(QStringLiteral("missing")).has_value());
}

TEST_F(PreferencesTest, RemoveAndClearArePersisted) {
    {
        Preferences prefs(file());
        prefs.setString(QStringLiteral("a"), QStringLiteral("1"));
        prefs.setString(QStringLiteral("b"), QStringLiteral("2"));
        EXPECT_TRUE(prefs.remove(QStringLiteral("a")));
        EXPECT_TRUE(prefs.remove(QStringLiteral("never there")));
        EXPECT_FALSE(prefs.contains(QStringLiteral("a")));
    }
    {
        Preferences prefs(file());
        EXPECT_EQ(prefs.keys(), QStringList{QStringLiteral("b")});
        prefs.clear();
    }
    EXPECT_TRUE(Preferences(file()).keys().isEmpty());
}

TEST_F(PreferencesTest, AnUnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    {
        Preferences prefs(file());
        prefs.setString(QStringLiteral("a"), QStringLiteral("1"));
    }
    QFile broken(file());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{\"a\": tru");
    broken.close();

    Preferences prefs(file());
    EXPECT_TRUE(prefs.keys().isEmpty());
    EXPECT_TRUE(QFile::exists(file() + QStringLiteral(".corrupt")));
    EXPECT_TRUE(prefs.setString(QStringLiteral("a"), QStringLiteral("2")));
    EXPECT_EQ(Preferences(file()).getString(QStringLiteral("a")), QStringLiteral("2"));
}

TEST_F(PreferencesTest, AFailedSaveIsReportedButTheValueStaysReadable) {
    // A folder where the file should be makes every save fail.
    Preferences prefs(tempDir());
    EXPECT_FALSE(prefs.setString(QStringLiteral("a"), QStringLiteral("1")));
    EXPECT_EQ(prefs.getString(QStringLiteral("a")), QStringLiteral("1"));
}

} // namespace
} // namespace velorin
