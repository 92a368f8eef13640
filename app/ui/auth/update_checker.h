#pragma once

#include "ui/auth/update_host.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace velorin {

class Clock;
class Preferences;
class HttpClient;

enum class UpdateDecision { upToDate, offer, notPublishedYet, skip };

// Decides at start-up whether to offer an update: a newer version published,
// not postponed by the user within a day, and, where this system can run the
// installer, the installer really on the host (elsewhere the offer opens the
// download page, so the version file alone decides). It never fails: a
// version file that cannot be read means `skip`, a probe that fails without a
// status counts as a reachable installer. Held
// through a `std::shared_ptr`, so a check outlives the screen that waited
// for it (a late answer is dropped there).
class UpdateChecker : public std::enable_shared_from_this<UpdateChecker> {
public:
    static constexpr qint64 kSnoozeMs = 86'400'000;

    enum class Installer { probed, notUsed };

    UpdateChecker(std::shared_ptr<HttpClient> http, std::shared_ptr<Preferences> preferences, UpdateHost host,
                  std::shared_ptr<const Clock> clock, Installer installer);

    QCoro::Task<UpdateDecision> check(QString buildNumber, QString version);
    // Postpones `version` for a day.
    void snooze(const QString &version);

    // Set by every check; none when no version is published.
    const std::optional<QString> &latestPublished() const { return m_latestPublished; }

    static const QString kSnoozedVersionKey;
    static const QString kSnoozedAtKey;

private:
    QCoro::Task<std::optional<QString>> readPublishedVersion();
    QCoro::Task<bool> installerDownloadable();
    QCoro::Task<std::optional<int>> probe(bool head);
    bool isSnoozed(const QString &version) const;
    void clearSnooze();

    std::shared_ptr<HttpClient> m_http;
    std::shared_ptr<Preferences> m_preferences;
    UpdateHost m_host;
    std::shared_ptr<const Clock> m_clock;
    Installer m_installer;
    std::optional<QString> m_latestPublished;
};

} // namespace velorin
