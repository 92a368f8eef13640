/*
 * Runs the whole app inside a plain host widget and checks its root: text scale, the meaning of
 * Esc, the on-screen keyboard and the colours drawn. Each test stores its preferences first, then
 * calls start(), which builds the app on the view and shows it. From there the tests reach the
 * navigator, the overlays and the typography through the root, and change settings through the
 * providers as the running app would. Esc is sent as a real key event, so the order of its effects
 * (focus, overlay, page) comes from the app's own handling.
 */
#include "app.h"
#include "composition/providers/ui_providers.h"
#include "core/utils/text_editing_controller.h"
#include "core/utils/paths.h"
#include "core/utils/preferences.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "ui/components/custom_keyboard_overlay.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/navigator.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/typography.h"
#include "velorin_app.h"


#include <QApplication>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// Both durations are an hour, far longer than a test runs.
constexpr Preferences::Timing kNoWindow{.saveWindow = 1h, .retryDelay = 1h};

void pressEscape(QObject *target) {
    // sendEvent delivers before it returns, so the event can live on the stack and the effects can
    // be checked on the next line. A key event that a widget leaves unaccepted goes on to its
    // parents, which is how Esc pressed in a field can reach the root.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &escape);
}

// Where a key pressed on the keyboard goes: the window's focused widget, or
// the window itself while none has the focus.
void pressEscapeOn(QWidget &window) {
    pressEscape(window.windowHandle()->focusObject());
}

// The view belongs to the fixture and the app to the test's body, so the app is destroyed first
// and its widgets do not outlive the view they sit in.
class VelorinAppTest : public test::TempDirTest {
protected:
    std::shared_ptr<Preferences> prefs =
        std::make_shared<Preferences>(tempPath(QStringLiteral("shared_preferences.json")), kNoWindow);

    // The host's view at the host window's size.
    std::unique_ptr<App> start() {
        view.resize(1280, 720);
        App::Setup setup;
        setup.preferences = prefs;
        setup.platform.paths = Paths(tempPath(QStringLiteral("support")), tempPath(QStringLiteral("tmp")),
                                     tempPath(QStringLiteral("cache")));
        // Leaves the bootstrap out, so the tests meet the bare root with its first page.
        setup.runBootstrap = false;
        auto app = std::make_unique<App>(&view, std::move(setup));
        view.show();
        return app;
    }

    QWidget view;
};

TEST_F(VelorinAppTest, TextFollowsTheStoredScaleAndEveryChangeOfIt) {
    prefs->setDouble(QStringLiteral("font_scale"), 1.2);
    auto app = start();
    VelorinApp *root = app->root();
    auto *label = new QLabel(QStringLiteral("Ahoj"));
    root->typography()->apply(label, 16);
    root->navigator()->push(label);
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(), 19);
    EXPECT_EQ(QFontInfo(root->font()).pixelSize(), 17);

    // What the appearance dialog does: the shown window takes the new size at once.
    app->providers().uiSettings()->fontScale().apply(1.4);
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(), 22);
    EXPECT_EQ(QFontInfo(root->font()).pixelSize(), 20);
}

// The default scale of 0.9 gives 16 × 0.9 = 14.4 and 14 × 0.9 = 12.6, shown as 14 and 13.
TEST_F(VelorinAppTest, WithoutAStoredScaleTextIsAtNinetyPercent) {
    auto app = start();
    auto *label = new QLabel(QStringLiteral("Ahoj"));
    app->root()->typography()->apply(label, 16);
    app->root()->navigator()->push(label);
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(), 14);
    EXPECT_EQ(QFontInfo(app->root()->font()).pixelSize(), 13);
}

TEST_F(VelorinAppTest, EscapeDismissesTheTopOverlayThenPopsThePage) {
    auto app = start();
    VelorinApp *root = app->root();
    root->navigator()->push(new QLabel(QStringLiteral("Second")));
    auto *field = new QLineEdit;
    Overlay *dialog = root->overlays()->showDialog(field);
    field->setFocus();
    pressEscape(field);
    EXPECT_TRUE(dialog->isDismissed());
    // The same key press must not reach both: the dialog went, the page under it stayed.
    EXPECT_EQ(root->navigator()->depth(), 2);
    pressEscape(root);
    EXPECT_EQ(root->navigator()->depth(), 1);
    // At depth 1 there is nothing to go back to, so the first page stays.
    pressEscape(root);
    EXPECT_EQ(root->navigator()->depth(), 1);
}

TEST_F(VelorinAppTest, WithTheOnScreenKeyboardOnBackFirstOnlyReleasesTheFocus) {
    prefs->setBool(QStringLiteral("custom_keyboard_enabled"), true);
    auto app = start();
    VelorinApp *root = app->root();
    // Qt reports a focus widget only in the active window, and the focus is what this test turns
    // on.
    QApplication::setActiveWindow(&view);
    root->navigator()->push(new QLabel(QStringLiteral("Second")));
    auto *field = new QLineEdit;
    Overlay *dialog = root->overlays()->showDialog(field);
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    // Sent to the window's focus object instead of the field, because the field loses the focus on
    // the first press and the later ones have to land where a real key would.
    pressEscapeOn(view);
    EXPECT_FALSE(dialog->isDismissed());
    EXPECT_FALSE(field->hasFocus());
    // The released focus stays in the app, so the next Esc still means back.
    pressEscapeOn(view);
    EXPECT_TRUE(dialog->isDismissed());
    pressEscapeOn(view);
    EXPECT_EQ(root->navigator()->depth(), 1);

    // Switched off, the same back closes the dialog at once.
    app->providers().uiSettings()->customKeyboardEnabled().apply(false);
    auto *other = new QLineEdit;
    Overlay *second = root->overlays()->showDialog(other);
    other->setFocus();
    pressEscape(other);
    EXPECT_TRUE(second->isDismissed());
}

TEST_F(VelorinAppTest, AFieldFocusedWithTheKeyboardOnGetsItAtTheWindowBottomAndBackSendsItAway) {
    prefs->setBool(QStringLiteral("custom_keyboard_enabled"), true);
    auto app = start();
    VelorinApp *root = app->root();
    QApplication::setActiveWindow(&view);
    // Without a slide the keyboard is at its final place at once, and its geometry can be checked
    // without waiting.
    root->keyboardOverlay()->setSlideDuration(0ms);
    TextEditingController name;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    // The field is handed the settings and the keyboard target from the app's own providers, so
    // its focus reaches the same overlay the root shows.
    auto *field = new CustomKeyboardTextField(&name, *app->providers().uiSettings(),
                                              *app->providers().customKeyboardTarget(), page);
    column->addWidget(field);
    column->addStretch();
    root->navigator()->push(page);
    field->setFocus();
    // Stops the test here if no keyboard came, since the overlay is dereferenced below.
    ASSERT_TRUE(root->keyboardOverlay()->isShown());
    Overlay *keyboard = root->keyboardOverlay()->overlay();
    EXPECT_EQ(keyboard->geometry().bottom(), root->rect().bottom());
    EXPECT_EQ(keyboard->geometry().width(), root->width());
    // Above a dialog opened later, too.
    Overlay *dialog = root->overlays()->showDialog(new QLabel(QStringLiteral("Dialog")));
    // The last overlay in the list is the topmost, so the keyboard has to stay last although the
    // dialog was opened after it.
    EXPECT_EQ(root->overlays()->overlays().last(), keyboard);
    dialog->dismiss();
    // Focused again after the dialog, so that the back below starts from a field that has the
    // focus.
    field->setFocus();
    EXPECT_FALSE(test::saveScreenshot(root, QStringLiteral("root_keyboard")).isEmpty());

    pressEscape(field);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(root->keyboardOverlay()->isShown());
    // Back was used up by the focus and the keyboard; the pushed page is still there.
    EXPECT_EQ(root->navigator()->depth(), 2);
}

TEST_F(VelorinAppTest, TheRootIsDarkAndItsScreenshotsAreSaved) {
    // Fixes the scale at 1, so the pictures show text at its base sizes and not at the default
    // ninety percent.
    prefs->setDouble(QStringLiteral("font_scale"), 1.0);
    auto app = start();
    VelorinApp *root = app->root();
    // grab() paints the widget into a pixmap, so the colours are read from what the app draws and
    // not from the screen.
    const QImage shot = root->grab().toImage();
    EXPECT_EQ(shot.pixelColor(3, 3).rgba(), 0xFF000000u);
    EXPECT_FALSE(test::saveScreenshot(root, QStringLiteral("root")).isEmpty());

    auto *dialogContent = new QWidget;
    auto *column = new QVBoxLayout(dialogContent);
    auto *title = new QLabel(QStringLiteral("Edit name"), dialogContent);
    root->typography()->apply(title, Typography::kTitleLarge);
    column->addWidget(title);
    column->addWidget(new QLineEdit(QStringLiteral("Eva"), dialogContent));
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialogContent);
    cancel->setProperty("variant", QStringLiteral("text"));
    actions->addWidget(cancel);
    actions->addWidget(new QPushButton(QStringLiteral("Save"), dialogContent));
    column->addLayout(actions);
    Overlay *dialog = root->overlays()->showDialog(dialogContent);
    EXPECT_FALSE(test::saveScreenshot(root, QStringLiteral("dialog")).isEmpty());
    const QImage withDialog = root->grab().toImage();
    // geometry() is relative to the frame's parent, so using it on the root's picture relies on
    // that parent starting at the root's top left corner. The offset moves the sample from the
    // corner into the frame.
    const QPoint inside = dialog->frame()->geometry().topLeft() + QPoint(40, 12);
    EXPECT_EQ(withDialog.pixelColor(inside).rgba(), 0xFF121212u);
    // Dismissed before the next step, so the sheet is photographed and sampled without the dialog
    // over it.
    dialog->dismiss();

    auto *sheetContent = new QWidget;
    auto *rows = new QVBoxLayout(sheetContent);
    for (const char *row : {"New chat", "New group", "Scan QR code"})
        rows->addWidget(new QLabel(QString::fromUtf8(row), sheetContent));
    Overlay *sheet = root->overlays()->showBottomSheet(sheetContent);
    EXPECT_FALSE(test::saveScreenshot(root, QStringLiteral("sheet")).isEmpty());
    const QImage withSheet = root->grab().toImage();
    const QRect sheetFrame = sheet->frame()->geometry();
    // bottom() is the last row inside the rectangle, so this samples the third row from the
    // sheet's lower edge.
    EXPECT_EQ(withSheet.pixelColor(sheetFrame.center().x(), sheetFrame.bottom() - 2).rgba(), 0xFF1C1C1Eu);
    sheet->dismiss();

    root->overlays()->showSnackbar({.text = QStringLiteral("Messages synced with the other device."),
                                    .actionLabel = QStringLiteral("Detail"),
                                    .persistent = true});
    EXPECT_FALSE(test::saveScreenshot(root, QStringLiteral("snackbar")).isEmpty());
}

} // namespace
} // namespace velorin
