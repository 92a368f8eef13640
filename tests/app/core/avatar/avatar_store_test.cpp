#include "core/avatar/avatar_store.h"

#include "core/utils/preferences.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

TEST(AvatarConfigTest, TheJsonFormHasTheTwentyTwoKeysInOrder) {
    EXPECT_EQ(AvatarConfig().encode(),
              QStringLiteral(R"({"sk":"s3","hc":"h3","ec":"e2","cc":"c1","bg":"b2","fa":"oval","ea":"medium",)"
                             R"("no":"button","ey":"almond","br":"soft","mo":"smile","ha":"short","fh":"none",)"
                             R"("gl":"none","hw":"none","er":"none","pi":"none","ta":"none","fr":"none",)"
                             R"("ag":"young","cl":"crew","bl":true})"));
}

TEST(AvatarConfigTest, ReadingKeepsTheDefaultForWhatIsMissingOrOfTheWrongKind) {
    struct Case {
        const char *name;
        const char *json;
        std::function<void(const AvatarConfig &)> check;
    };
    const Case cases[] = {
        {"a text member is taken", R"({"ha":"long","sk":"s7"})",
         [](const AvatarConfig &c) {
             EXPECT_EQ(c.hair, QStringLiteral("long"));
             EXPECT_EQ(c.skin, QStringLiteral("s7"));
             EXPECT_EQ(c.face, QStringLiteral("oval"));
         }},
        {"a number keeps the default", R"({"ha":5})",
         [](const AvatarConfig &c) { EXPECT_EQ(c.hair, QStringLiteral("short")); }},
        {"blush false", R"({"bl":false})", [](const AvatarConfig &c) { EXPECT_FALSE(c.blush); }},
        {"blush as text counts as true", R"({"bl":"false"})", [](const AvatarConfig &c) { EXPECT_TRUE(c.blush); }},
        {"an empty object is the default", R"({})", [](const AvatarConfig &c) { EXPECT_EQ(c, AvatarConfig()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.check(AvatarConfig::fromJson(Json::parse(c.json)));
    }
    AvatarConfig changed;
    changed.glasses = QStringLiteral("round");
    changed.blush = false;
    EXPECT_EQ(AvatarConfig::fromJson(changed.toJson()), changed);
}

TEST(AvatarConfigTest, DecodingGivesNoneForWhatIsNoConfiguration) {
    for (const auto &text : {std::optional<QString>(), std::optional(QString()), std::optional(QStringLiteral("[1]")),
                             std::optional(QStringLiteral("null")), std::optional(QStringLiteral("{"))})
        EXPECT_FALSE(AvatarConfig::tryDecode(text)) << text.value_or(QStringLiteral("<none>")).toStdString();
    EXPECT_EQ(AvatarConfig::tryDecode(QStringLiteral("{}")), AvatarConfig());
}

class AvatarStoreTest : public test::TempDirTest {
protected:
    QString path() const { return tempPath(QStringLiteral("prefs.json")); }
};

TEST_F(AvatarStoreTest, ASaveIsCurrentAtOnceAnnouncedOnceAndSurvivesARestart) {
    AvatarConfig saved;
    saved.hair = QStringLiteral("afro");
    {
        auto preferences = std::make_shared<Preferences>(path());
        AvatarStore store(preferences);
        EXPECT_FALSE(store.config());
        int announced = 0;
        QObject::connect(&store, &AvatarStore::changed, [&] { ++announced; });
        auto saving = store.save(saved);
        EXPECT_EQ(store.config(), saved);
        test::waitFor(std::move(saving));
        EXPECT_EQ(announced, 1);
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

} // namespace
} // namespace velorin
