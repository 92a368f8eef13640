#pragma once

#include "core/config/server_endpoint.h"
#include "core/utils/package_info.h"
#include "core/utils/http_client.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class CancelToken;
class Clock;
class InstallerLauncher;
class LocaleSource;
class Preferences;
class UpdateChecker;

// What the loading screen decides, without pixels: the capped update check at
// start, the update dialog's state, postponing, and the installer download.
// It finishes by calling `onDone` at most once. When it goes, its cancel
// token aborts whatever check or download still runs.
class LoadingFlow : public QObject {
    Q_OBJECT
public:
    enum class Step { splash, updateAvailable, done };

    struct Services {
        std::shared_ptr<Preferences> preferences;
        ServerEndpoint endpoint = ServerEndpoint::production();
        bool updateCheckEnabled = true;
        PackageInfo package;
        QString temporaryDir;
        // Null where the system has no installer.
        std::shared_ptr<InstallerLauncher> launcher;
        std::function<void(const QUrl &)> openUrl;
        std::function<void(int exitCode)> exitProcess;
        std::shared_ptr<const Clock> clock;
        std::shared_ptr<const LocaleSource> locale;
    };

    struct Timing {
        std::chrono::milliseconds checkCap{8000};
        // The version file is one line: a few KiB are far more than it needs.
        HttpClient::Limits check{std::chrono::milliseconds(10000), std::chrono::milliseconds(0),
                                 std::chrono::milliseconds(10000), 4096};
        HttpClient::Limits download{std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                    std::chrono::milliseconds(180000)};
        // From a started installer to the end of the process.
        std::chrono::milliseconds exitDelay{1000};
    };

    LoadingFlow(Services services, Timing timing, std::function<void()> onDone, QObject *parent = nullptr);
    ~LoadingFlow() override;

    // Runs the check and finishes unless an update is offered.
    void start();

    Step step() const { return m_step; }
    bool isDownloading() const { return m_downloading; }
    double progress() const { return m_progress; }
    qint64 bytesReceived() const { return m_bytesReceived; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    bool showsDownloadPageLink() const { return m_showDownloadPageLink; }
    const std::optional<QString> &offeredVersion() const { return m_offeredVersion; }
    // False where the system has no installer: the dialog offers the
    // download page in place of the update button.
    bool canInstall() const;

    // "Later".
    void postpone();
    // "Update" and "Try again".
    void download();
    void openGuide();
    void openContactForm();

    static QString installerFileName();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> run();
    QCoro::Task<void> backgroundCheck();
    QCoro::Task<void> downloadInstaller();
    void showInstallerNotStarted(const QString &reason);
    void finish();
    std::shared_ptr<UpdateChecker> checker();

    Services m_services;
    Timing m_timing;
    std::function<void()> m_onDone;
    std::shared_ptr<CancelToken> m_cancelToken;
    std::shared_ptr<UpdateChecker> m_checker;

    Step m_step = Step::splash;
    bool m_downloading = false;
    double m_progress = 0;
    qint64 m_bytesReceived = 0;
    std::optional<QString> m_errorText;
    bool m_showDownloadPageLink = false;
    std::optional<QString> m_offeredVersion;
};

} // namespace velorin
