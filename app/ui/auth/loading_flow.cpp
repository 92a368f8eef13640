/*
 * Takes the program from launch to its main screens by way of a time-limited update check, and
 * fetches and starts an installer on request. start() detaches run(), which leaves the step at
 * splash until backgroundCheck() either offers a version or lets finish() hand over through the
 * callback. download() resets the shown state and detaches downloadInstaller(), which purges,
 * fetches, verifies and opens in that order. The coroutines can outlast the object, so they test a
 * QPointer after waiting before they touch members. Both HTTP clients share one cancel token, and
 * each change of state is followed by changed().
 */
#include "ui/auth/loading_flow.h"

#include "core/utils/async.h"
#include "core/utils/cancel_token.h"
#include "core/utils/clock.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "l10n/app_strings.h"
#include "l10n/start_screen_texts.h"
#include "ui/auth/installer_cache.h"
#include "ui/auth/installer_launcher.h"
#include "ui/auth/update_checker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin update]";

// The text of a failed download: the installer missing on the host, or any
// other failure, which the user meets by checking the connection.
TextPair failureText(const std::exception_ptr &failure) {
    // Rethrowing is the way to learn the type behind an exception_ptr. A status of 404 or 410
    // gives kNotOnServer; a status of 500, or an exception of another type, falls through to
    // kDownloadFailed.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpException &http) {
        if (http.kind() == HttpException::Kind::Status && (http.status() == 404 || http.status() == 410))
            return start_texts::kNotOnServer;
    } catch (...) {
    }
    return start_texts::kDownloadFailed;
}

// Removes old installers off the UI thread; the finished screen does not wait.
QCoro::Task<void> purgeInBackground(QString directory) {
    try {
        // The lambda holds its own copy of the path because it runs on a pool thread, independent
        // of the flow's lifetime.
        auto purge = [directory] { return InstallerCache::purge(directory); };
        co_await QtConcurrent::run(purge);
    } catch (...) {
        // Nobody awaits this task, so a failure ends here as a log entry and cannot disturb the
        // hand-over.
        logTagged(kTag) << QStringLiteral("installer clean-up skipped: ") + describeFailure(std::current_exception());
    }
}

} // namespace

LoadingFlow::LoadingFlow(Services services, Timing timing, std::function<void()> onDone, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_timing(timing), m_onDone(std::move(onDone)),
      m_cancelToken(std::make_shared<CancelToken>()) {}

LoadingFlow::~LoadingFlow() {
    // Coroutines may still hold the HTTP clients through shared pointers, so destroying the flow
    // alone would not stop their transfers; the shared token does.
    m_cancelToken->cancel();
}

QString LoadingFlow::installerFileName() {
    return QStringLiteral("Velorin-Setup.exe");
}

bool LoadingFlow::canInstall() const {
    return m_services.launcher != nullptr;
}

void LoadingFlow::start() {
    detach(run(), kTag);
}

std::shared_ptr<UpdateChecker> LoadingFlow::checker() {
    // Built on first use and then kept, so the check and a later snooze() go through the same
    // object.
    if (!m_checker) {
        auto http = std::make_shared<HttpClient>(m_timing.check, m_cancelToken);
        const auto installer = canInstall() ? UpdateChecker::Installer::probed : UpdateChecker::Installer::notUsed;
        m_checker = std::make_shared<UpdateChecker>(std::move(http), m_services.preferences,
                                                    UpdateHost(m_services.endpoint), m_services.clock, installer);
    }
    return m_checker;
}

QCoro::Task<void> LoadingFlow::run() {
    QPointer self(this);
    // Starts as true so that a check that throws is logged as failed and not also as timed out;
    // only withTimeout() can set it to false.
    bool finished = true;
    try {
        auto inTime = co_await withTimeout(backgroundCheck(), m_timing.checkCap);
        finished = inTime;
    } catch (...) {
        // Whatever went wrong, the start goes on.
        logTagged(kTag) << QStringLiteral("Update check failed: ") + describeFailure(std::current_exception());
    }
    if (!self) co_return;
    if (!finished) logTagged(kTag) << QStringLiteral("Update check timed out.");
    // An offer keeps the flow waiting for the user. No offer, a failure and a timeout all end here
    // in finish().
    if (m_step != Step::updateAvailable) finish();
}

QCoro::Task<void> LoadingFlow::backgroundCheck() {
    QPointer self(this);
    if (!m_services.updateCheckEnabled) co_return;
    // The local shared pointer keeps the checker alive across the await even if the flow is
    // destroyed meanwhile.
    auto check = checker();
    auto decision = co_await check->check(m_services.package.buildNumber, m_services.package.version);
    // Past the cap the screen may have finished, or gone.
    if (!self || m_step == Step::done) co_return;
    switch (decision) {
    case UpdateDecision::offer:
        // Version and step are both set before changed(), because listeners read them from inside
        // the signal. A decision that arrives after the cap, 8000 ms by default, finds the step at
        // done and never gets this far.
        m_offeredVersion = check->latestPublished();
        m_step = Step::updateAvailable;
        Q_EMIT changed();
        break;
    case UpdateDecision::notPublishedYet:
        logTagged(kTag) << QStringLiteral("Announced version has no installer yet -- not offering it.");
        break;
    case UpdateDecision::upToDate:
    case UpdateDecision::skip: break;
    }
}

void LoadingFlow::finish() {
    // Keeps the callback to a single call, for example when postpone() is called again after the
    // flow has finished.
    if (m_step == Step::done) return;
    detach(purgeInBackground(m_services.temporaryDir), kTag);
    m_step = Step::done;
    Q_EMIT changed();
    // The callback may destroy this flow, so a local copy is called and nothing touches a member
    // afterwards.
    auto onDone = m_onDone;
    if (onDone) onDone();
}

void LoadingFlow::postpone() {
    if (m_offeredVersion) checker()->snooze(*m_offeredVersion);
    finish();
}

void LoadingFlow::openGuide() {
    if (m_services.openUrl) m_services.openUrl(UpdateHost(m_services.endpoint).guidePage());
}

void LoadingFlow::openContactForm() {
    if (m_services.openUrl) m_services.openUrl(UpdateHost(m_services.endpoint).contactForm());
}

void LoadingFlow::download() {
    // The flag also stays set after a successful launch, so further presses are ignored until the
    // process exits. A failure clears it, which lets "Try again" come through here.
    if (m_downloading || !canInstall()) return;
    m_downloading = true;
    // Clears what the previous attempt left, so a retry does not open with the old error or
    // progress.
    m_progress = 0;
    m_bytesReceived = 0;
    m_errorText.reset();
    m_showDownloadPageLink = false;
    Q_EMIT changed();
    detach(downloadInstaller(), kTag);
}

QCoro::Task<void> LoadingFlow::downloadInstaller() {
    QPointer self(this);
    // Launcher and path are held locally because they are used after awaits, and the path again in
    // the catch block, where the flow may already be gone.
    auto launcher = m_services.launcher;
    const QString path = QDir(m_services.temporaryDir).filePath(installerFileName());
    try {
        const QString directory = m_services.temporaryDir;
        auto purge = [directory] { return InstallerCache::purge(directory); };
        // Awaited here, unlike in finish(), so that the purge is over before the new installer is
        // written to the same directory.
        co_await QtConcurrent::run(purge);
        if (!self) co_return;
        auto http = std::make_shared<HttpClient>(m_timing.download, m_cancelToken);
        HttpClient::Progress progress = [self](qint64 received, qint64 total) {
            if (!self) return;
            self->m_bytesReceived = received;
            // Without a known total the fraction stays at 0 and only the byte count moves, which
            // also avoids dividing by zero. With 5 of 20 MB received it is 0.25.
            if (total > 0) self->m_progress = static_cast<double>(received) / static_cast<double>(total);
            Q_EMIT self->changed();
        };
        const QUrl url = UpdateHost(m_services.endpoint).installer(m_services.clock->nowMs());
        co_await http->download(url, path, std::move(progress));
        if (!self) co_return;
        // For both verify() and open() a returned value is the reason for failure, and an empty
        // one means success. A file that does not pass is deleted before the reason is shown.
        if (auto reason = launcher->verify(path)) {
            QFile::remove(path);
            showInstallerNotStarted(*reason);
            co_return;
        }
        auto opened = launcher->open(path);
        if (!self) co_return;
        if (opened) {
            showInstallerNotStarted(*opened);
            co_return;
        }
        // The installer runs: the program ends even if the screen goes meanwhile.
        auto exitProcess = m_services.exitProcess;
        // The application object is the timer's context, since a timer bound to this flow would be
        // dropped with it. The lambda owns a copy of the exit callback for the same reason.
        QTimer::singleShot(m_timing.exitDelay, QCoreApplication::instance(), [exitProcess] {
            if (exitProcess) exitProcess(0);
        });
    } catch (...) {
        // A partial installer must never be started by anyone.
        QFile::remove(path);
        if (!self) co_return;
        logTagged(kTag) << QStringLiteral("Download failed: ") + describeFailure(std::current_exception());
        m_downloading = false;
        m_errorText = failureText(std::current_exception()).in(m_services.locale->strings());
        m_showDownloadPageLink = true;
        Q_EMIT changed();
    }
}

// Serves both refusals, from verification and from launching. Clearing the downloading flag makes
// another attempt possible, and the page link stays off, unlike after a failed download.
void LoadingFlow::showInstallerNotStarted(const QString &reason) {
    m_downloading = false;
    m_errorText = start_texts::kInstallerNotStarted.in(m_services.locale->strings()) + reason;
    m_showDownloadPageLink = false;
    Q_EMIT changed();
}

} // namespace velorin
