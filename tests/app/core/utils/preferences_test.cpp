/*
 * Exercises Preferences as a typed key-value store that answers from memory at once and saves to a
 * JSON file later. A save comes when the save window ends, on flush or flushNow, or when the
 * object is destroyed, and a failed one is retried after a delay. The tests pick a timing that
 * either rules the window out or lets it end quickly, then open a second Preferences on the same
 * file to see what really reached the disk. The fileWrites counter and the captured log show how
 * often saving was tried or reported.
 */
#include "core/utils/preferences.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QFile>
#include <limits>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// A window no test outlives: only an explicit flush or the destructor saves.
constexpr Preferences::Timing kNoWindow{.saveWindow = 1h, .retryDelay = 1h};
// Short enough for a test to wait for the window to end, or for a failed save to be retried.
constexpr Preferences::Timing kShortWindow{.saveWindow = 5ms, .retryDelay = 5ms};

class PreferencesTest : public test::TempDirTest {
protected:
    QString file() const { return tempPath(QStringLiteral("prefs/shared_preferences.json")); }
    QString onDisk(const QString &key) const {
        return Preferences(file(), kNoWindow).getString(key).value_or(QStringLiteral("<none>"));
    }
};

TEST_F(PreferencesTest, EveryTypeSurvivesAReloadFromDisk) {
    // 0xFF0D47A1 is 4279060385, more than a signed 32-bit integer holds, so the value survives
    // only if it stays 64 bits wide.
    const qint64 accent = 0xFF0D47A1;
    {
        // The inner block matters: its end destroys the store, and with an hour-long window that
        // is what writes the file.
        Preferences prefs(file(), kNoWindow);
        prefs.setInt(QStringLiteral("accent"), accent);
        // 9223372036854775807 has no exact double, so a number that passed through one on its way
        // to or from the JSON would come back changed.
        prefs.setInt(QStringLiteral("big"), std::numeric_limits<qint64>::max());
        prefs.setBool(QStringLiteral("enabled"), false);
        // A whole number written without its fraction could come back as an integer; it must still
        // be readable as a double.
        prefs.setDouble(QStringLiteral("scale"), 1.0);
        prefs.setString(QStringLiteral("name"), QStringLiteral("Žluťoučký kůň"));
        prefs.setStringList(QStringLiteral("ids"), {QStringLiteral("a"), QString()});
        // Visible at once, before any save.
        EXPECT_EQ(prefs.getInt(QStringLiteral("accent")), accent);
        EXPECT_FALSE(QFile::exists(file()));
    }
    Preferences reloaded(file());
    EXPECT_EQ(reloaded.getInt(QStringLiteral("accent")), accent);
    EXPECT_EQ(reloaded.getInt(QStringLiteral("big")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(reloaded.getBool(QStringLiteral("enabled")), false);
    EXPECT_EQ(reloaded.getDouble(QStringLiteral("scale")), 1.0);
    EXPECT_EQ(reloaded.getString(QStringLiteral("name")), QStringLiteral("Žluťoučký kůň"));
    EXPECT_EQ(reloaded.getStringList(QStringLiteral("ids")), (QStringList{QStringLiteral("a"), QString()}));
}

// Reads do not convert between types: the text "5" is no int and 2.5 is not cut to 2. The one
// exception is an int read as a double, where 3 gives 3.0.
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
        Preferences prefs(file(), kNoWindow);
        prefs.setString(QStringLiteral("a"), QStringLiteral("1"));
        prefs.setString(QStringLiteral("b"), QStringLiteral("2"));
        prefs.remove(QStringLiteral("a"));
        // Removing an unknown key does no harm.
        prefs.remove(QStringLiteral("never there"));
        EXPECT_FALSE(prefs.contains(QStringLiteral("a")));
    }
    {
        // This store starts from what the first one saved on destruction, so seeing just "b"
        // proves that the removal reached the disk.
        Preferences prefs(file(), kNoWindow);
        EXPECT_EQ(prefs.keys(), QStringList{QStringLiteral("b")});
        prefs.clear();
    }
    EXPECT_TRUE(Preferences(file()).keys().isEmpty());
}

TEST_F(PreferencesTest, AnUnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    {
        // A valid save comes first because it makes the "prefs" folder, which QFile would not
        // create when opening the file below.
        Preferences prefs(file());
        prefs.setString(QStringLiteral("a"), QStringLiteral("1"));
    }
    QFile broken(file());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // JSON cut off in the middle of a value, so it cannot be parsed.
    broken.write("{\"a\": tru");
    broken.close();

    Preferences prefs(file());
    EXPECT_TRUE(prefs.keys().isEmpty());
    EXPECT_TRUE(QFile::exists(file() + QStringLiteral(".corrupt")));
    // The store must still be able to save under the original name once the broken file has been
    // put aside.
    prefs.setString(QStringLiteral("a"), QStringLiteral("2"));
    EXPECT_TRUE(prefs.flushNow());
    EXPECT_EQ(onDisk(QStringLiteral("a")), QStringLiteral("2"));
}

TEST_F(PreferencesTest, ABurstOfWritesIsOneFileWriteWhenTheWindowEnds) {
    Preferences prefs(file(), kShortWindow);
    for (int i = 1; i <= 1000; ++i) prefs.setString(QStringLiteral("seq"), QString::number(i));
    EXPECT_EQ(prefs.fileWrites(), 0) << "nothing is written on the caller's turn";

    EXPECT_TRUE(test::waitUntil([&] { return prefs.fileWrites() > 0; }));
    EXPECT_EQ(onDisk(QStringLiteral("seq")), QStringLiteral("1000"));
    // The 1000 changes shared one window, and the last value went out with the single write.
    EXPECT_EQ(prefs.fileWrites(), 1);
    // Nothing new: the window does not open again.
    EXPECT_TRUE(test::waitFor(prefs.flush()));
    EXPECT_EQ(prefs.fileWrites(), 1);
}

TEST_F(PreferencesTest, FlushSavesAtOnceWhateverTheWindow) {
    // The window lasts an hour, so a value found on disk can only have come from the flush.
    Preferences prefs(file(), kNoWindow);
    prefs.setString(QStringLiteral("a"), QStringLiteral("1"));
    EXPECT_TRUE(test::waitFor(prefs.flush()));
    EXPECT_EQ(onDisk(QStringLiteral("a")), QStringLiteral("1"));

    prefs.setString(QStringLiteral("a"), QStringLiteral("2"));
    EXPECT_TRUE(prefs.flushNow());
    EXPECT_EQ(onDisk(QStringLiteral("a")), QStringLiteral("2"));
    EXPECT_EQ(prefs.fileWrites(), 2);
}

TEST_F(PreferencesTest, AnEarlierSaveNeverLandsOverALaterOne) {
    Preferences prefs(file(), kNoWindow);
    // Background saves and saves on this thread interleave; whichever order
    // they reach the disk in, the file ends with the last value.
    std::vector<QCoro::Task<bool>> background;
    // Odd values start a background save that is not awaited here, even ones save before the loop
    // goes on. The last value, 200, is saved directly while earlier background saves may still be
    // under way.
    for (int i = 1; i <= 200; ++i) {
        prefs.setInt(QStringLiteral("n"), i);
        if (i % 2 == 1) background.push_back(prefs.flush());
        else EXPECT_TRUE(prefs.flushNow());
    }
    // Waiting for the background saves before reading gives a late one its chance to overwrite
    // 200, which is what must not happen.
    for (auto &save : background) EXPECT_TRUE(test::waitFor(std::move(save)));
    EXPECT_EQ(Preferences(file(), kNoWindow).getInt(QStringLiteral("n")), 200);
}

TEST_F(PreferencesTest, AFailedSaveIsLoggedKeptAndTriedAgainUntilItLands) {
    // A file where the folder should be makes every save fail.
    const QString blocker = tempPath(QStringLiteral("blocker"));
    QFile block(blocker);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    const QString path = blocker + QStringLiteral("/prefs.json");

    test::LogCapture log;
    Preferences prefs(path, kShortWindow);
    prefs.setString(QStringLiteral("a"), QStringLiteral("1"));
    // A value that cannot be saved stays readable from memory.
    EXPECT_EQ(prefs.getString(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_FALSE(test::waitFor(prefs.flush()));
    EXPECT_FALSE(prefs.flushNow());
    // At least two saves have failed by now, yet they make a single log line.
    EXPECT_EQ(log.count(QStringLiteral("[Velorin prefs] cannot save")), 1) << "once per run of failures";

    // With the blocker gone the folder can be made, and the pending change is saved by the retry
    // without a further call.
    ASSERT_TRUE(QFile::remove(blocker));
    // Told on the UI thread once the retried save has landed.
    EXPECT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("[Velorin prefs] saved")); }));
    EXPECT_EQ(Preferences(path, kNoWindow).getString(QStringLiteral("a")), QStringLiteral("1"));
}

} // namespace
} // namespace velorin
