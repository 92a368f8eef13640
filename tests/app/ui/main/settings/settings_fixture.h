#pragma once

#include "core/security/biometric_lock.h"
#include "data/services/custom_keyboard_target.h"
#include "infra/desktop/launch_at_startup.h"
#include "l10n/app_strings.h"
#include "support/fakes/fake_platform.h"
#include "support/shown_overlays.h"
#include "support/ui_fixture.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/main/settings/settings_dialog_helper.h"
#include "ui/main/settings/settings_screen.h"
#include "velorin_app.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

namespace velorin::test {

// The settings over a root of their own, with services that record what
// they are asked and answer as the test sets them.
class SettingsFixture : public UiFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    VelorinApp &root();
    SettingsServices services();
    SettingsUi ui(QWidget *drawer);
    // The drawer opened in the root, 400 px wide.
    SettingsDrawerContent *openDrawer(AppLocalizations strings = AppLocalizationsEn());

    // The text of the snackbar shown, empty when none.
    QString notice() { return shownNotice(*root().overlays()); }
    // The top dialog's content, cast.
    template <typename T>
    T *topDialog() {
        return qobject_cast<T *>(topDialogContent(*root().overlays()));
    }
    static QPushButton *button(QWidget *in, const QString &text);

    std::shared_ptr<CustomKeyboardTarget> keyboardTarget = std::make_shared<CustomKeyboardTarget>();
    std::shared_ptr<FakeUserVerification> verification = std::make_shared<FakeUserVerification>();
    bool screenshotBlockingWorks = false;
    QList<bool> blockingRequests;
    QList<bool> privacyFrames;
    int nukeCount = 0;
    // The cached files the wipe answers it could not delete.
    QStringList filesLeftByWipe;
    int logoutCount = 0;
    std::shared_ptr<XdgAutostartEntry> autostart;

private:
    std::unique_ptr<VelorinApp> m_root;
};

} // namespace velorin::test
