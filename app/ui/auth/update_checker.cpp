/*
 * Finds out whether a newer version should be offered. A check reads the published version,
 * compares it with the running one, looks for a recent dismissal kept in the preferences and, if
 * the installer is to be probed, asks the host for it. Network failures are logged and become
 * empty results, so the decision is made from optionals and not from exceptions.
 */
#include "ui/auth/update_checker.h"

#include "core/utils/clock.h"
#include "core/utils/failure_description.h"
#include "core/utils/http_client.h"
#include "core/utils/log.h"
#include "core/utils/preferences.h"
#include "core/utils/version_compare.h"

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin update]";

// An empty status equals neither number, so a probe that failed without an answer does not count
// as missing.
bool isMissing(std::optional<int> status) {
    return status == 404 || status == 410;
}

QString statusText(std::optional<int> status) {
    return status ? QString::number(*status) : QStringLiteral("none");
}
} // namespace

const QString UpdateChecker::kSnoozedVersionKey = QStringLiteral("update_snoozed_version");
const QString UpdateChecker::kSnoozedAtKey = QStringLiteral("update_snoozed_at");

UpdateChecker::UpdateChecker(std::shared_ptr<HttpClient> http, std::shared_ptr<Preferences> preferences,
                             UpdateHost host, std::shared_ptr<const Clock> clock, Installer installer)
    : m_http(std::move(http)), m_preferences(std::move(preferences)), m_host(std::move(host)),
      m_clock(std::move(clock)), m_installer(installer) {}

// The order matters: the stored dismissal is looked at only for a newer version, and the installer
// is probed last, when an offer is otherwise due. The parameters are taken by value because they
// must survive the suspensions. The object has to be owned by a shared pointer, or
// shared_from_this() throws.
QCoro::Task<UpdateDecision> UpdateChecker::check(QString buildNumber, QString version) {
    // The screen that asked may go before the answer comes.
    auto self = shared_from_this();
    auto published = co_await readPublishedVersion();
    m_latestPublished = published;
    if (!published) co_return UpdateDecision::skip;
    if (!VersionCompare::isNewer(*published, version, buildNumber)) {
        // Nothing newer is out, so a stored dismissal has no more use.
        clearSnooze();
        co_return UpdateDecision::upToDate;
    }
    if (isSnoozed(*published)) {
        logTagged(kTag) << *published + QStringLiteral(" was dismissed recently, not asking again.");
        co_return UpdateDecision::skip;
    }
    if (m_installer == Installer::notUsed) co_return UpdateDecision::offer;
    auto downloadable = co_await installerDownloadable();
    co_return downloadable ? UpdateDecision::offer : UpdateDecision::notPublishedYet;
}

void UpdateChecker::snooze(const QString &version) {
    m_preferences->setString(kSnoozedVersionKey, version);
    m_preferences->setInt(kSnoozedAtKey, m_clock->nowMs());
}

QCoro::Task<std::optional<QString>> UpdateChecker::readPublishedVersion() {
    std::optional<QString> published;
    try {
        const QUrl url = m_host.versionFile(m_clock->nowMs());
        const HttpClient::Headers noHeaders;
        auto answer = co_await m_http->get(url, noHeaders);
        const QString trimmed = QString::fromUtf8(answer.body).trimmed();
        logTagged(kTag) << QStringLiteral("version.txt = \"") + trimmed + QLatin1Char('"');
        // A blank file counts as no published version, like a failed request.
        if (!trimmed.isEmpty()) published = trimmed;
    } catch (...) {
        logTagged(kTag) << QStringLiteral("Update check failed: ") + describeFailure(std::current_exception());
    }
    co_return published;
}

// The installer counts as missing only when both probes say 404 or 410. A HEAD answered with 404
// is checked again with a GET, and any other outcome, such as 403 or 500, ends in an offer.
QCoro::Task<bool> UpdateChecker::installerDownloadable() {
    auto headStatus = co_await probe(true);
    if (!isMissing(headStatus)) co_return true;
    auto getStatus = co_await probe(false);
    if (!isMissing(getStatus)) co_return true;
    logTagged(kTag) << m_host.installerPath().toString() + QStringLiteral(" is not there yet (") +
                           statusText(headStatus) + QLatin1Char('/') + statusText(getStatus) + QStringLiteral(").");
    co_return false;
}

QCoro::Task<std::optional<int>> UpdateChecker::probe(bool head) {
    std::optional<int> status;
    try {
        const QUrl url = m_host.installer(m_clock->nowMs());
        if (head) {
            auto answer = co_await m_http->head(url);
            status = answer;
        } else {
            auto answer = co_await m_http->probeFirstByte(url);
            status = answer;
        }
    } catch (...) {
        logTagged(kTag) << QStringLiteral("installer probe failed: ") + describeFailure(std::current_exception());
    }
    co_return status;
}

// A dismissal holds for exactly one version: after 2.1 was dismissed, a published 2.2 is offered
// at once.
bool UpdateChecker::isSnoozed(const QString &version) const {
    if (m_preferences->getString(kSnoozedVersionKey) != version) return false;
    // A missing time reads as 0, which makes the dismissal far older than a day and so expired.
    const qint64 since = m_clock->nowMs() - m_preferences->getInt(kSnoozedAtKey).value_or(0);
    // A negative age means the clock was set back since the dismissal; it then no longer holds. At
    // exactly 86,400,000 ms the day is over.
    return since >= 0 && since < kSnoozeMs;
}

void UpdateChecker::clearSnooze() {
    if (!m_preferences->contains(kSnoozedVersionKey)) return;
    m_preferences->remove(kSnoozedVersionKey);
    m_preferences->remove(kSnoozedAtKey);
}

} // namespace velorin
