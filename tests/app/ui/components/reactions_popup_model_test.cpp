/*
 * Checks the logic behind a reaction sheet without any widgets: favourite slots read from a
 * preference, and a picker that either sends an emoji or swaps it into a slot. A tap returns the
 * emoji to send, or nullopt when it only changed the model. What a tap means depends on whether
 * toggle has opened the picker and whether a slot is selected, so the order of calls in each test
 * matters.
 */
#include "core/utils/preferences.h"
#include "support/temp_dir.h"
#include "ui/components/reactions_popup_model.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

const QString kHeart = QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F");
const QString kThumbsUp = QString::fromUtf8("\xF0\x9F\x91\x8D");
const QString kJoy = QString::fromUtf8("\xF0\x9F\x98\x82");
const QString kOpenMouth = QString::fromUtf8("\xF0\x9F\x98\xAE");
const QString kCry = QString::fromUtf8("\xF0\x9F\x98\xA2");
const QString kFire = QString::fromUtf8("\xF0\x9F\x94\xA5");

class ReactionsPopupModelTest : public test::TempDirTest {
protected:
    // With windows of an hour, no timed save or retry falls due during a test. The tests read
    // values back through this same object, not from the file.
    std::shared_ptr<Preferences> prefs = std::make_shared<Preferences>(
        tempPath(QStringLiteral("shared_preferences.json")), Preferences::Timing{.saveWindow = 1h, .retryDelay = 1h});
};

TEST_F(ReactionsPopupModelTest, TheStoredTextDecidesHowManyFavouritesThereAre) {
    // Missing, empty and comma-only texts all give the five defaults. Otherwise the empty parts
    // are dropped, so two emojis among three commas give two slots, and eight equal ones stay
    // eight: duplicates are kept and five is no upper limit.
    const struct {
        std::optional<QString> stored;
        QStringList favorites;
    } cases[] = {
        {std::nullopt, {kHeart, kThumbsUp, kJoy, kOpenMouth, kCry}},
        {QString(), {kHeart, kThumbsUp, kJoy, kOpenMouth, kCry}},
        {kThumbsUp, {kThumbsUp}},
        {kThumbsUp + QStringLiteral(",,") + kFire + QStringLiteral(","), {kThumbsUp, kFire}},
        {QStringLiteral(","), {kHeart, kThumbsUp, kJoy, kOpenMouth, kCry}},
        {QStringList(8, kFire).join(QLatin1Char(',')), QStringList(8, kFire)},
    };
    // Each round builds a new model after setting the preference, and the missing case removes the
    // key so that no earlier round's text is left.
    for (const auto &c : cases) {
        if (c.stored)
            prefs->setString(QStringLiteral("reactions_fav_emojis"), *c.stored);
        else
            prefs->remove(QStringLiteral("reactions_fav_emojis"));
        EXPECT_EQ(ReactionsPopupModel(prefs).favorites(), c.favorites) << c.stored.value_or(QStringLiteral("-")).toStdString();
    }
}

TEST_F(ReactionsPopupModelTest, ReplacingASlotStoresTheWholeListAndSendsNothing) {
    prefs->setString(QStringLiteral("reactions_fav_emojis"), QString());
    ReactionsPopupModel model(prefs);
    model.toggle();
    EXPECT_EQ(model.tapFavorite(2), std::nullopt);
    EXPECT_EQ(model.selectedSlot(), 2);
    EXPECT_TRUE(model.isDimmed(0));
    EXPECT_FALSE(model.isDimmed(2));
    // Slot 2 is selected, so the emoji goes there instead of being sent. The selection ends, but
    // the picker stays open for another swap.
    EXPECT_EQ(model.tapPickerEmoji(kFire), std::nullopt);
    EXPECT_EQ(model.selectedSlot(), std::nullopt);
    EXPECT_TRUE(model.isPickerOpen());
    // The stored text was empty, so the other four slots come from the defaults; they are written
    // out too, or the next model would read a single favourite.
    const QString stored = kHeart + QStringLiteral(",") + kThumbsUp + QStringLiteral(",") + kFire +
                           QStringLiteral(",") + kOpenMouth + QStringLiteral(",") + kCry;
    EXPECT_EQ(prefs->getString(QStringLiteral("reactions_fav_emojis")), stored);
    // The next sheet shows it.
    EXPECT_EQ(ReactionsPopupModel(prefs).favorites().at(2), kFire);
}

TEST_F(ReactionsPopupModelTest, WithThePickerOpenAFavouriteOnlySelectsWithItClosedItSends) {
    ReactionsPopupModel model(prefs);
    EXPECT_EQ(model.tapFavorite(1), kThumbsUp);
    EXPECT_FALSE(model.isDimmed(1));
    model.toggle();
    // Each tap moves the selection on to the tapped slot, leaving the last one, 4, selected.
    for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(model.tapFavorite(slot), std::nullopt) << slot;
    EXPECT_EQ(model.selectedSlot(), 4);
    // The selected slot tapped again is let go.
    EXPECT_EQ(model.tapFavorite(4), std::nullopt);
    EXPECT_EQ(model.selectedSlot(), std::nullopt);
    // A grid emoji with no slot selected is sent.
    EXPECT_EQ(model.tapPickerEmoji(kFire), kFire);
    // Selecting, letting go and sending write nothing; only a swap stores the list.
    EXPECT_FALSE(prefs->contains(QStringLiteral("reactions_fav_emojis")));
}

TEST_F(ReactionsPopupModelTest, ClosingThePickerForgetsTheSelectedSlot) {
    ReactionsPopupModel model(prefs);
    model.toggle();
    model.tapFavorite(3);
    model.toggle();
    EXPECT_EQ(model.selectedSlot(), std::nullopt);
    model.toggle();
    EXPECT_EQ(model.selectedSlot(), std::nullopt);
    // Sent, not put into slot 3, which was selected before the picker closed.
    EXPECT_EQ(model.tapPickerEmoji(kFire), kFire);
}

} // namespace
} // namespace velorin
