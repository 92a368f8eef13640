/*
 * Checks how an avatar configuration is written to and read from JSON, how random ones are drawn,
 * and how the store keeps one in the preferences. Reading is lenient about single values but not
 * about the whole: a bad id falls back to its default, while text that is no JSON object gives no
 * configuration at all. The store builds on this, so unreadable stored text means no avatar. Its
 * tests run on preferences files in a temporary folder and reopen them to prove that a save
 * reached the disk.
 */
#include "core/avatar/avatar_store.h"

#include "core/utils/preferences.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

// Compares the whole text, so renaming, adding or reordering a key fails here. Avatars already
// stored depend on these short keys: a renamed one would be read as missing and fall back to its
// default.
TEST(AvatarConfigTest, TheJsonFormHasTheTwentyTwoKeysInOrder) {
    EXPECT_EQ(AvatarConfig().encode(),
              QStringLiteral(R"({"sk":"s3","hc":"h3","ec":"e2","cc":"c1","bg":"b2","fa":"oval","ea":"medium",)"
                             R"("no":"button","ey":"almond","br":"soft","mo":"smile","ha":"short","fh":"none",)"
                             R"("gl":"none","hw":"none","er":"none","pi":"none","ta":"none","fr":"none",)"
                             R"("ag":"young","cl":"crew","bl":true})"));
}

TEST(AvatarConfigTest, ReadingKeepsTheDefaultForWhatIsMissingUnknownOrOfTheWrongKind) {
    struct Case {
        const char *name;
        const char *json;
        // Each case brings its own check, as the cases look at different fields.
        std::function<void(const AvatarConfig &)> check;
    };
    // Ids must match a row of their own table exactly, or the default stays. Blush follows another
    // rule: only the JSON value false turns it off, so the text "false" and null both leave it on.
    const Case cases[] = {
        {"known ids are taken", R"({"ha":"long","sk":"s7"})",
         [](const AvatarConfig &c) {
             EXPECT_EQ(c.hair, QStringLiteral("long"));
             EXPECT_EQ(c.skin, QStringLiteral("s7"));
             EXPECT_EQ(c.face, QStringLiteral("oval"));
         }},
        {"a number keeps the default", R"({"ha":5})",
         [](const AvatarConfig &c) { EXPECT_EQ(c.hair, QStringLiteral("short")); }},
        {"an id its table lacks keeps the default", R"({"sk":"s11"})",
         [](const AvatarConfig &c) { EXPECT_EQ(c.skin, QStringLiteral("s3")); }},
        {"ids are case-sensitive", R"({"fa":"Oval"})",
         [](const AvatarConfig &c) { EXPECT_EQ(c.face, QStringLiteral("oval")); }},
        {"null keeps the default", R"({"gl":null})",
         [](const AvatarConfig &c) { EXPECT_EQ(c.glasses, QStringLiteral("none")); }},
        {"blush false", R"({"bl":false})", [](const AvatarConfig &c) { EXPECT_FALSE(c.blush); }},
        {"blush as text counts as true", R"({"bl":"false"})", [](const AvatarConfig &c) { EXPECT_TRUE(c.blush); }},
        {"blush null counts as true", R"({"bl":null})", [](const AvatarConfig &c) { EXPECT_TRUE(c.blush); }},
        {"the same id in several tables", R"({"no":"round","ey":"round","gl":"round","fa":"round"})",
         [](const AvatarConfig &c) {
             // "round" is a row in four tables. Each key has to be looked up in its own one,
             // without mixing up the fields.
             for (const QString &id : {c.nose, c.eyes, c.glasses, c.face}) EXPECT_EQ(id, QStringLiteral("round"));
         }},
        {"an empty object is the default", R"({})", [](const AvatarConfig &c) { EXPECT_EQ(c, AvatarConfig()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.check(AvatarConfig::fromJson(Json::parse(c.json)));
    }
}

TEST(AvatarConfigTest, DecodingGivesNoneForWhatIsNoConfiguration) {
    // Covers no text at all, empty text, valid JSON of other kinds and broken JSON. None of them
    // may throw; the result is simply empty.
    for (const auto &text : {std::optional<QString>(), std::optional(QString()), std::optional(QStringLiteral("[]")),
                             std::optional(QStringLiteral("[1]")), std::optional(QStringLiteral("7")),
                             std::optional(QStringLiteral("null")), std::optional(QStringLiteral("x")),
                             std::optional(QStringLiteral("{"))})
        EXPECT_FALSE(AvatarConfig::tryDecode(text)) << text.value_or(QStringLiteral("<none>")).toStdString();
    // An object without keys is still a configuration, the default one. The line is drawn at being
    // an object, not at having content.
    EXPECT_EQ(AvatarConfig::tryDecode(QStringLiteral("{}")), AvatarConfig());
}

// Follows an unknown id through copying and writing. copyWith and encode pass "xyz" on unchanged;
// only decoding checks it against the hair table and puts the default "short" in its place.
TEST(AvatarConfigTest, CopyWithReplacesOnlyWhatIsGivenAndChecksNothing) {
    const AvatarConfig base;
    const AvatarConfig changed = base.copyWith({.hair = QStringLiteral("xyz"), .blush = false});
    EXPECT_EQ(changed.hair, QStringLiteral("xyz"));
    EXPECT_FALSE(changed.blush);
    // Fields left out of Changes mean "keep", so an empty set of changes gives an equal
    // configuration, unknown id included.
    EXPECT_EQ(changed.copyWith({}), changed);
    EXPECT_EQ(changed.copyWith({.hair = QStringLiteral("short"), .blush = true}), base);
    EXPECT_TRUE(changed.encode().contains(QStringLiteral(R"("ha":"xyz")")));
    EXPECT_EQ(AvatarConfig::tryDecode(changed.encode())->hair, QStringLiteral("short"));
}

TEST(AvatarConfigTest, RandomConfigurationsSurviveTheirJsonForm) {
    for (int i = 0; i < 1000; ++i) {
        const AvatarConfig config = AvatarConfig::random();
        // Reading replaces ids that its tables lack, so an equal result also shows that random()
        // draws only ids that exist.
        const AvatarConfig read = AvatarConfig::fromJson(config.toJson());
        ASSERT_EQ(read, config) << config.encode().toStdString();
        ASSERT_EQ(read.encode(), config.encode());
    }
}

TEST(AvatarConfigTest, OptionalFeaturesShowWithTheirOwnChance) {
    constexpr int kDraws = 10000;
    int noGlasses = 0;
    int young = 0;
    int blush = 0;
    QSet<QString> clothes;
    for (int i = 0; i < kDraws; ++i) {
        const AvatarConfig config = AvatarConfig::random();
        noGlasses += config.glasses == QLatin1String("none");
        young += config.age == QLatin1String("young");
        blush += config.blush;
        clothes.insert(config.clothing);
    }
    // "none" comes up in 70 percent of draws outright, and the other 30 percent pick among all 7
    // rows, "none" included: 0.7 + 0.3 / 7 is about 0.743. Age works alike with 5 rows, giving
    // 0.76. With 10,000 draws the standard deviation is at most 0.005, so a margin of 0.02 is at
    // least four of them and chance failures are rare. Changing the number of rows changes these
    // figures.
    EXPECT_NEAR(double(noGlasses) / kDraws, 0.7 + 0.3 / 7, 0.02);
    EXPECT_NEAR(double(young) / kDraws, 0.7 + 0.3 / 5, 0.02);
    EXPECT_NEAR(double(blush) / kDraws, 0.5, 0.02);
    // Clothing has no "none" row, and this many draws should meet each of its 12 rows.
    EXPECT_EQ(clothes.size(), 12);
}

class AvatarStoreTest : public test::TempDirTest {
protected:
    // A second Preferences opened on this path within a test reads what the first one wrote, which
    // is how the tests imitate a restart.
    QString path() const { return tempPath(QStringLiteral("prefs.json")); }
};

TEST_F(AvatarStoreTest, ASaveIsCurrentAtOnceAnnouncedOnceAndSurvivesARestart) {
    AvatarConfig saved;
    saved.hair = QStringLiteral("afro");
    {
        // The inner block destroys the store and its preferences before the file is opened again,
        // so the later value can only come from disk.
        auto preferences = std::make_shared<Preferences>(path());
        AvatarStore store(preferences);
        EXPECT_FALSE(store.config());
        int announced = 0;
        QObject::connect(&store, &AvatarStore::changed, [&] { ++announced; });
        auto saving = store.save(saved);
        // Checked before the save is awaited: the new value must be visible at once, without
        // waiting for the write.
        EXPECT_EQ(store.config(), saved);
        test::waitFor(std::move(saving));
        EXPECT_EQ(announced, 1);
        // Fixes the preferences key and the stored form. With another key, avatars saved earlier
        // would no longer be found.
        EXPECT_EQ(preferences->getString(QStringLiteral("my_avatar")), saved.encode());
    }
    AvatarStore reopened(std::make_shared<Preferences>(path()));
    EXPECT_EQ(reopened.config(), saved);
}

TEST_F(AvatarStoreTest, AStoredTextThatIsNoConfigurationIsNoAvatar) {
    auto preferences = std::make_shared<Preferences>(path());
    preferences->setString(QStringLiteral("my_avatar"), QStringLiteral("not json"));
    AvatarStore store(preferences);
    EXPECT_FALSE(store.config());
}

TEST_F(AvatarStoreTest, ASaveOverwritesAStoredTextThatIsNoConfiguration) {
    auto preferences = std::make_shared<Preferences>(path());
    // Valid JSON but an array, so it gets past the parser and is refused for its kind, unlike the
    // text in the previous test.
    preferences->setString(QStringLiteral("my_avatar"), QStringLiteral("[1,2]"));
    AvatarStore store(preferences);
    EXPECT_FALSE(store.config());
    const AvatarConfig saved = AvatarConfig().copyWith({.hair = QStringLiteral("bob")});
    test::waitFor(store.save(saved));
    // Reads through fresh preferences, so the value comes from the file and not from the memory of
    // the first store.
    EXPECT_EQ(AvatarStore(std::make_shared<Preferences>(path())).config(), saved);
}

TEST_F(AvatarStoreTest, AFailedWriteRaisesKeepsTheValueAndAnnouncesNothing) {
    // A file where the preferences' folder should be: no write can succeed.
    QFile blocker(tempPath(QStringLiteral("blocked")));
    // Opening for writing creates the empty file. The test must stop if that fails, since without
    // the obstacle the save could succeed.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("blocked/prefs.json")));
    AvatarStore store(preferences);
    int announced = 0;
    QObject::connect(&store, &AvatarStore::changed, [&] { ++announced; });
    const AvatarConfig saved = AvatarConfig().copyWith({.skin = QStringLiteral("s9")});
    // The failure reaches the caller through the awaited save, so a caller that never waits for it
    // would not learn of it.
    EXPECT_ANY_THROW(test::waitFor(store.save(saved)));
    // The value in memory is not rolled back after a failed write, yet listeners of changed() hear
    // nothing. Whoever shows the avatar has to handle the exception.
    EXPECT_EQ(store.config(), saved);
    EXPECT_EQ(announced, 0);
}

} // namespace
} // namespace velorin
