/*
 * Builds the window, drawer and services the settings tests run on. services() wires each callback
 * to a list, counter or flag of the fixture, so separate calls give separate structs that still
 * record into the same place. root() makes the window on first use, and openDrawer() and ui() both
 * go through it.
 */
#include "settings_fixture.h"

#include "ui/components/overlay.h"

#include <QCoreApplication>

namespace velorin::test {

namespace {
QCoro::Task<bool> answer(bool works) {
    co_return works;
}
QCoro::Task<void> nothing() {
    co_return;
}
QCoro::Task<QStringList> answerFiles(QStringList files) {
    co_return files;
}
} // namespace

void SettingsFixture::SetUp() {
    UiFixture::SetUp();
    // The program path contains a space, the case in which a desktop entry has to quote it.
    autostart = std::make_shared<XdgAutostartEntry>(tempPath(QStringLiteral("config")),
                                                    QStringLiteral("/opt/Velorin app/velorin"));
}

void SettingsFixture::TearDown() {
    // The window goes first and the pending deletes are sent at once, while the members that the
    // service lambdas reach through this still exist.
    m_root.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

VelorinApp &SettingsFixture::root() {
    if (!m_root) {
        m_root = std::make_unique<VelorinApp>(settings(), *keyboardTarget);
        m_root->resize(1000, 760);
        m_root->show();
    }
    return *m_root;
}

SettingsServices SettingsFixture::services() {
    SettingsServices s;
    s.preferences = prefs;
    // The empty deleter makes this a pointer that does not own: the settings object belongs to
    // others and must outlive every copy of it.
    s.settings = std::shared_ptr<UiSettings>(&settings(), [](UiSettings *) {});
    s.biometricLock = std::make_shared<BiometricLock>(verification, LocaleSource::system());
    s.setScreenshotBlocking = [this](bool blocking) {
        blockingRequests.append(blocking);
        return answer(screenshotBlockingWorks);
    };
    s.launchAtStartup = autostart;
    s.sendPrivacyStatus = [this](bool enabled) { privacyFrames.append(enabled); };
    s.keyboardTarget = keyboardTarget;
    s.nukeAllMessagesAndMedia = [this] {
        ++nukeCount;
        return answerFiles(filesLeftByWipe);
    };
    s.logout = [this] {
        ++logoutCount;
        return nothing();
    };
    s.cacheDir = tempPath(QStringLiteral("cache"));
    s.applicationSupportDir = tempPath(QStringLiteral("support"));
    s.appVersion = QStringLiteral("2.4.1+57");
    return s;
}

SettingsUi SettingsFixture::ui(QWidget *drawer) {
    SettingsUi ui;
    ui.overlays = root().overlays();
    ui.typography = root().typography();
    ui.strings = AppLocalizationsEn();
    ui.drawer = drawer;
    return ui;
}

SettingsDrawerContent *SettingsFixture::openDrawer(AppLocalizations strings) {
    auto *drawer = new SettingsDrawerContent(services(), root(), strings, {});
    root().overlays()->openDrawer(drawer, 400);
    return drawer;
}

// Finds the first button at any depth whose text matches exactly, or gives null.
QPushButton *SettingsFixture::button(QWidget *in, const QString &text) {
    for (QPushButton *candidate : in->findChildren<QPushButton *>())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

} // namespace velorin::test
