/*
 * Opens the appearance and keyboard settings dialogs in an overlay host, operates their controls
 * and compares what they report or store. The two differ in when a choice counts: the appearance
 * dialog passes each pick to a callback at once, while the keyboard dialog writes language, delay
 * and colours straight to the settings but hands its on/off switch to a callback on closing. The
 * plain tests check the slider arithmetic behind both without a window. After a dialog is shown or
 * a tab changed, settle() brings the layout up to date before positions or pixels are used.
 */
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "ui/components/bubble_color_swatch_row.h"
#include "ui/components/dialogs/custom_keyboard_dialog.h"
#include "ui/components/dialogs/theme_selection_dialog.h"
#include "ui/components/flying_network.h"
#include "ui/components/layout_option.h"
#include "ui/components/overlay_host.h"
#include "ui/components/toggle_switch.h"
#include "ui/theme/typography.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace velorin {
namespace {

class DialogTest : public test::OverlayFixture {
protected:
    // Delivers the waiting layout requests of every object, so that widgets have their final
    // geometry before a click or a screenshot, without running the whole event loop.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); }
};

TEST(ThemeSelectionDialogTest, TheTextSizeSliderStepsByATenthFrom80To140Percent) {
    const struct {
        int step;
        double scale;
        const char *label;
    } cases[] = {{0, 0.8, "80%"}, {1, 0.9, "90%"}, {2, 1.0, "100%"}, {5, 1.3, "130%"}, {6, 1.4, "140%"}};
    for (const auto &c : cases) {
        // Step n stands for 0.8 + n / 10, so step 5 is 1.3. The doubles are compared without
        // tolerance, so a scale that picks up a rounding error on the way would fail. The last
        // check takes the scale back to its step, making the two functions inverses.
        EXPECT_EQ(ThemeSelectionDialog::fontScaleAt(c.step), c.scale) << c.step;
        EXPECT_EQ(ThemeSelectionDialog::fontScaleLabel(c.scale), QString::fromLatin1(c.label));
        EXPECT_EQ(ThemeSelectionDialog::fontScaleStep(c.scale), c.step);
    }
}

TEST_F(DialogTest, TheAppearanceDialogReportsEachPickAndShowsItAtOnce) {
    // All the callbacks write to one list, so a single comparison at the end checks the values,
    // their order and that no pick is reported twice.
    QList<QString> reported;
    ThemeChoiceCallbacks callbacks{
        .onThemeChanged = [&](NetworkTheme theme) { reported.append(QStringLiteral("theme %1").arg(theme.ordinal())); },
        .onWallpaperChanged = [&](const AppWallpaper &w) { reported.append(QStringLiteral("wallpaper ") + w.id()); },
        .onMyBubbleColorChanged = [&](const QColor &c) { reported.append(QStringLiteral("mine ") + c.name()); },
        .onOtherBubbleColorChanged = [&](const QColor &c) { reported.append(QStringLiteral("other ") + c.name()); },
        .onFontScaleChanged = [&](double s) { reported.append(QStringLiteral("scale %1").arg(s)); }};
    // A bubble colour that is none of the eight marks no swatch.
    ThemeChoices current{.theme = NetworkTheme::basic,
                         .wallpaper = AppWallpaper::none(),
                         .myBubbleColor = QColor::fromRgba(0xFF0D47A1),
                         .otherBubbleColor = QColor::fromRgba(0xFF123456),
                         .fontScale = 0.9};
    Overlay *overlay = ThemeSelectionDialog::show(host, current, callbacks, typo(), AppLocalizationsEn());
    auto *dialog = qobject_cast<ThemeSelectionDialog *>(overlay->content());
    ASSERT_NE(dialog, nullptr);
    settle();
    EXPECT_EQ(dialog->tabs()->tabText(0), QStringLiteral("Network look"));
    EXPECT_TRUE(dialog->preview()->isVisible());
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("appearance_network")).isEmpty());

    // Choosing theme 0 hides the preview and shows a text in its place.
    dialog->findChild<QRadioButton *>(QStringLiteral("networkTheme0"))->click();
    EXPECT_FALSE(dialog->preview()->isVisible());
    auto labels = dialog->findChildren<QLabel *>();
    // The search covers labels on every tab, so visibility is tested along with the text.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *l) {
        return l->isVisible() && l->text() == QStringLiteral("No background");
    }));
    dialog->findChild<QRadioButton *>(QStringLiteral("networkTheme6"))->click();
    EXPECT_TRUE(dialog->preview()->isVisible());
    EXPECT_EQ(dialog->preview()->theme(), NetworkTheme::gold);

    dialog->tabs()->setCurrentIndex(1);
    settle();
    auto *none = dialog->findChild<WallpaperTile *>(QStringLiteral("wallpaper_none"));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isSelected());
    auto *galaxy = dialog->findChild<WallpaperTile *>(QStringLiteral("wallpaper_grad_galaxy"));
    // The tab's page is itself a scroll area. The tile is scrolled into view before it is clicked,
    // so the screenshot can show it selected.
    qobject_cast<QScrollArea *>(dialog->tabs()->currentWidget())->ensureWidgetVisible(galaxy);
    test::click(galaxy, galaxy->rect().center());
    EXPECT_TRUE(galaxy->isSelected());
    EXPECT_FALSE(none->isSelected());
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("appearance_wallpaper")).isEmpty());

    dialog->tabs()->setCurrentIndex(2);
    settle();
    auto *others = dialog->findChild<BubbleColorSwatchRow *>(QStringLiteral("otherBubbleSwatches"));
    // Taken before any swatch is clicked, while the row still holds the colour that matches none
    // of them.
    const QImage unmarked = others->grab().toImage();
    for (size_t i = 0; i < BubbleColorOption::values().size(); ++i) {
        // One pixel below the middle of the swatch's top edge lies on the border, where a
        // selection would show.
        const QRect swatch = others->swatchRect(int(i));
        // No swatch has the primary-blue border of a selected one.
        EXPECT_NE(unmarked.pixelColor(swatch.center().x(), swatch.top() + 1).rgba(), 0xFF0D47A1u) << i;
    }
    // The other side's colour is picked before one's own, and the expected list below keeps that
    // order.
    test::click(others, others->swatchRect(4).center());
    auto *mine = dialog->findChild<BubbleColorSwatchRow *>(QStringLiteral("myBubbleSwatches"));
    test::click(mine, mine->swatchRect(7).center());
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("appearance_bubbles")).isEmpty());

    dialog->tabs()->setCurrentIndex(3);
    settle();
    auto *slider = dialog->findChild<QSlider *>(QStringLiteral("fontScaleSlider"));
    // The dialog opened with 0.9, which is step 1, so moving to step 2 is a real change; QSlider
    // signals nothing when its value stays the same. Step 2 is 1.0, which QString::arg() writes as
    // "1", hence "scale 1" in the list.
    slider->setValue(2);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("fontScaleLabel"))->text(), QStringLiteral("100%"));
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("appearance_font")).isEmpty());

    EXPECT_EQ(reported, (QStringList{QStringLiteral("theme 0"), QStringLiteral("theme 6"),
                                     QStringLiteral("wallpaper grad_galaxy"), QStringLiteral("other #f44336"),
                                     QStringLiteral("mine #ec008c"), QStringLiteral("scale 1")}));
    const QImage shot = root.grab().toImage();
    EXPECT_EQ(shot.pixelColor(overlay->frame()->geometry().topLeft() + QPoint(40, 12)).rgba(), 0xFF121212u);
}

TEST(CustomKeyboardDialogTest, TheSliderStoresItsTwentyStepsAndTheBandsSplitAt250And500) {
    QList<int> stored;
    // Walks over every slider position and notes a delay only when it differs from the last,
    // leaving the distinct stops. They lie (700 - 30) / 20 = 33.5 apart and are rounded with
    // halves going up: 30, 63.5 to 64, 97, 130.5 to 131. Twenty steps make 21 values.
    for (int position = 30; position <= 700; ++position) {
        const int delay = CustomKeyboardDialog::holdDelayAt(position);
        if (stored.isEmpty() || stored.last() != delay) stored.append(delay);
    }
    EXPECT_EQ(stored, (QList<int>{30, 64, 97, 131, 164, 198, 231, 265, 298, 332, 365, 399, 432, 466, 499, 533, 566, 600,
                                  633, 667, 700}));
    using Band = CustomKeyboardDialog::Band;
    const struct {
        qint64 delay;
        Band band;
    } cases[] = {{30, Band::fast}, {249, Band::fast}, {250, Band::medium}, {500, Band::medium}, {501, Band::slow},
                 {700, Band::slow}};
    // The cases sit on both sides of each border: 250 and 500 themselves both belong to the medium
    // band.
    for (const auto &c : cases) EXPECT_EQ(CustomKeyboardDialog::bandOf(c.delay), c.band) << c.delay;
}

TEST_F(DialogTest, DoneReportsTheSwitchAndOtherWaysOfClosingReportNothing) {
    QList<bool> reported;
    Overlay *overlay = CustomKeyboardDialog::show(host, false, [&](bool on) { reported.append(on); }, settings(),
                                                  typo(), AppLocalizationsEn());
    auto *dialog = qobject_cast<CustomKeyboardDialog *>(overlay->content());
    // The switch is turned on but the dialog is then closed by a press outside its frame, so the
    // change must be dropped without a report.
    dialog->enabledSwitch()->click();
    test::mousePress(overlay, QPoint(3, 3));
    EXPECT_TRUE(overlay->isDismissed());
    EXPECT_TRUE(reported.isEmpty());

    overlay = CustomKeyboardDialog::show(host, false, [&](bool on) { reported.append(on); }, settings(), typo(),
                                         AppLocalizationsEn());
    dialog = qobject_cast<CustomKeyboardDialog *>(overlay->content());
    dialog->enabledSwitch()->click();
    settle();
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("keyboard_dialog_permission")).isEmpty());
    // Raises the signal directly instead of pressing a button.
    Q_EMIT dialog->done();
    overlay = CustomKeyboardDialog::show(host, true, [&](bool on) { reported.append(on); }, settings(), typo(),
                                         AppLocalizationsEn());
    dialog = qobject_cast<CustomKeyboardDialog *>(overlay->content());
    // The button has no accessor used here, so it is found by its English text. The assertion that
    // follows keeps the end iterator from being dereferenced if the text ever changes.
    auto buttons = dialog->findChildren<QPushButton *>();
    auto done = std::find_if(buttons.begin(), buttons.end(), [](QPushButton *b) { return b->text() == QStringLiteral("Done"); });
    ASSERT_NE(done, buttons.end());
    (*done)->click();
    EXPECT_TRUE(overlay->isDismissed());
    // The list is shared by the three dialogs and never cleared, so it holds everything reported
    // since the start: a single true.
    EXPECT_EQ(reported, (QList<bool>{true}));
}

TEST_F(DialogTest, KeyboardSettingsAreStoredAndTakeEffectTheMomentTheyChange) {
    Overlay *overlay =
        CustomKeyboardDialog::show(host, true, [](bool) {}, settings(), typo(), AppLocalizationsCs());
    auto *dialog = qobject_cast<CustomKeyboardDialog *>(overlay->content());
    dialog->tabs()->setCurrentIndex(1);
    settle();
    // The default 350 lies between two steps and is shown unchanged.
    EXPECT_EQ(dialog->holdDelaySlider()->value(), 350);
    EXPECT_EQ(dialog->bandLabel()->text(), QStringLiteral("Střední"));
    EXPECT_TRUE(dialog->czechOption()->isSelected());
    EXPECT_FALSE(test::saveScreenshot(&root, QStringLiteral("keyboard_dialog_settings")).isEmpty());

    dialog->englishOption()->click();
    EXPECT_EQ(settings().customKeyboardLanguage().get(), CustomKeyboardLanguage::english);
    // The setting is read through its typed accessor and also from the raw preference, which
    // proves that the choice was stored under its key as text.
    EXPECT_EQ(prefs->getString(QStringLiteral("custom_keyboard_language")), QStringLiteral("english"));
    EXPECT_TRUE(dialog->englishOption()->isSelected());

    dialog->holdDelaySlider()->setValue(700);
    EXPECT_EQ(prefs->getInt(QStringLiteral("custom_keyboard_response_ms")), 700);
    EXPECT_EQ(dialog->bandLabel()->text(), QStringLiteral("Pomalá"));
    // 140 is 110 above the minimum, and 110 / 33.5 is about 3.3, so it snaps to step 3: 30 +
    // 100.5, rounded to 131. The slider is moved to the stored value as well, so it never shows a
    // delay other than the one in force.
    dialog->holdDelaySlider()->setValue(140);
    EXPECT_EQ(settings().customKeyboardResponseMs().get(), 131);
    EXPECT_EQ(dialog->holdDelaySlider()->value(), 131);
    EXPECT_EQ(dialog->bandLabel()->text(), QStringLiteral("Rychlá"));

    auto rows = dialog->findChildren<BubbleColorSwatchRow *>();
    // The rows are told apart only by their order among the dialog's children: the first sets the
    // background, the second the keys. Adding or reordering a row means changing these indices.
    ASSERT_EQ(rows.size(), 2);
    test::click(rows[1], rows[1]->swatchRect(3).center());
    // The colour is stored as a positive 64-bit number. Opaque white, 0xFFFFFFFF, does not fit a
    // signed 32-bit integer and would read back as -1 there.
    EXPECT_EQ(prefs->getInt(QStringLiteral("custom_keyboard_key_color")), qint64(0xFFFFFFFF));
    test::click(rows[0], rows[0]->swatchRect(0).center());
    EXPECT_EQ(settings().customKeyboardBackgroundColor().get().rgba(), 0xFF0D47A1u);

    // Dismissed by a press outside, the settings stay.
    test::mousePress(overlay, QPoint(3, 3));
    EXPECT_EQ(settings().customKeyboardLanguage().get(), CustomKeyboardLanguage::english);
}

} // namespace
} // namespace velorin
