/*
 * Builds the update addresses by joining fixed paths to the server endpoint, and adds the caller's
 * time as a query to those that are fetched.
 */
#include "ui/auth/update_host.h"

#include "velorin_build_config.h"

#include <QUrlQuery>

namespace velorin {

namespace {
const QString kVersionPath = QStringLiteral("/wp-content/uploads/version.txt");
const QString kInstallerPath = QStringLiteral("/wp-content/uploads/Velorin-Setup.exe");

// Works on its own copy of the address. setQuery() replaces a query already there, so the result
// carries the time alone.
QUrl withQuery(QUrl url, const QString &key, qint64 nowMs) {
    QUrlQuery query;
    query.addQueryItem(key, QString::number(nowMs));
    url.setQuery(query);
    return url;
}
} // namespace

UpdateHost::UpdateHost(ServerEndpoint endpoint) : m_endpoint(std::move(endpoint)) {}

QUrl UpdateHost::versionFile(qint64 nowMs) const {
    return withQuery(m_endpoint.restUrl(kVersionPath), QStringLiteral("t"), nowMs);
}

QUrl UpdateHost::installer(qint64 nowMs) const {
    return withQuery(installerPath(), QStringLiteral("tmstv"), nowMs);
}

QUrl UpdateHost::installerPath() const {
    return m_endpoint.restUrl(kInstallerPath);
}

QUrl UpdateHost::guidePage() const {
    return m_endpoint.restUrl(QStringLiteral(VELORIN_UPDATE_GUIDE_PATH));
}

// The form is a section of the guide page, reached by its fragment, which a browser keeps to
// itself and does not send to the server.
QUrl UpdateHost::contactForm() const {
    QUrl url = guidePage();
    url.setFragment(QStringLiteral("contact"));
    return url;
}

} // namespace velorin
