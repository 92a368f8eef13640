#pragma once

#include "core/config/server_endpoint.h"

#include <QUrl>

namespace velorin {

// The addresses of the update files on the server host of the build. Each
// request gets a fresh time query, so no cache between here and the host
// answers an old file.
class UpdateHost {
public:
    explicit UpdateHost(ServerEndpoint endpoint);

    QUrl versionFile(qint64 nowMs) const;
    QUrl installer(qint64 nowMs) const;
    // The installer's address without the query, as log lines name it.
    QUrl installerPath() const;
    // The update guide page, and the contact form on it.
    QUrl guidePage() const;
    QUrl contactForm() const;

private:
    ServerEndpoint m_endpoint;
};

} // namespace velorin
