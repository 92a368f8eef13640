#include "app.h"
#include "core/utils/log.h"
#include "infra/desktop/share_intake.h"
#include "infra/desktop/single_instance_guard.h"
#include "l10n/app_strings.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/material_icons.h"

#include <velorin/platform/app_entry.h>
#include <velorin/platform/plugin_registry.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QtGlobal>

#include <cstdio>
#include <optional>

namespace {

using velorin::ShareIntake;
using velorin::SingleInstanceGuard;
using velorin::platform::InstanceClaim;

// A later start that found the instance endpoint held by something that
// does not answer as this program does must not vanish without a word.
void tellInstanceDoesNotAnswer(const QString &reason) {
    const auto strings = velorin::appStrings();
    const QString text = strings.tr2(
        QStringLiteral("Velorin cannot start: a Velorin that is already running for you does not respond. End it "
                       "and start Velorin again."),
        QStringLiteral("Velorin nelze spustit: Velorin, který už ti běží, neodpovídá. Ukonči ho a spusť Velorin "
                       "znovu."));
    velorin::logTagged("[Velorin startup]") << "instance endpoint held:" << reason;
    std::fprintf(stderr, "%s\n", qPrintable(text));
    // Drawn in the program's theme, as every window of it is.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velorin"), text);
    velorin::AppTheme::applyTo(box, velorin::AppTheme::dynamicThemes(std::nullopt).dark);
    box.exec();
}

// The files this start was given ("Open with") go to the running instance,
// or become what this one shares.
void takeSharedFiles(const QStringList &files, SingleInstanceGuard *guard) {
    auto *intake = new ShareIntake(files, QCoreApplication::instance());
    ShareIntake::setProcessInstance(intake);
    if (guard) QObject::connect(guard, &SingleInstanceGuard::filesForwarded, intake, &ShareIntake::deliver);
}

InstanceClaim claimSingleInstance(const QStringList &arguments) {
    const QStringList files = ShareIntake::filesFromArguments(arguments, QDir::currentPath());
    auto *guard = new SingleInstanceGuard(SingleInstanceGuard::configuredEndpoint(), QCoreApplication::instance());
    switch (guard->claim(files)) {
    case SingleInstanceGuard::Claim::FirstInstance:
        SingleInstanceGuard::setProcessInstance(guard);
        takeSharedFiles(files, guard);
        return InstanceClaim::Run;
    case SingleInstanceGuard::Claim::OtherInstanceShown:
        delete guard;
        return InstanceClaim::EndAnotherInstanceShown;
    case SingleInstanceGuard::Claim::HeldByOtherProgram:
        tellInstanceDoesNotAnswer(guard->errorString());
        delete guard;
        return InstanceClaim::EndPortTaken;
    case SingleInstanceGuard::Claim::Failed:
        break;
    }
    // Nothing holds the endpoint, it just cannot be made: run without the guard.
    velorin::logTagged("[Velorin startup]") << "Desktop integration failed: the single-instance guard could not be set up:"
                                             << guard->errorString();
    delete guard;
    takeSharedFiles(files, nullptr);
    return InstanceClaim::Run;
}

} // namespace

// The library's only entry points; the host resolves them by name.
extern "C" Q_DECL_EXPORT int velorin_app_claim_instance(int abiVersion, const char *const *arguments,
                                                      int argumentCount) {
    // A library of another version is refused at start; the claim waits for that.
    if (abiVersion != velorin::platform::kAppAbiVersion || !QCoreApplication::instance())
        return static_cast<int>(InstanceClaim::Run);
    QStringList handed;
    for (int i = 0; arguments && i < argumentCount; ++i) handed.append(QString::fromUtf8(arguments[i]));
    return static_cast<int>(claimSingleInstance(handed));
}

extern "C" Q_DECL_EXPORT void *velorin_app_start(int abiVersion, velorin::platform::PluginRegistry *registry,
                                                 QWidget *engineView) {
    if (abiVersion != velorin::platform::kAppAbiVersion || !registry || !engineView) return nullptr;
    // Dates and numbers are formatted the Czech way whatever the UI language.
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
    // Before any screen: a missing icon font is told once, at start.
    velorin::MaterialIcons::load();
    return new velorin::App(*registry, engineView);
}

extern "C" Q_DECL_EXPORT void velorin_app_destroy(void *handle) {
    delete static_cast<velorin::App *>(handle);
}
