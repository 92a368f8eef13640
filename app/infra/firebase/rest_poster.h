#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

namespace velorin {

// A JSON POST to a path on the server's REST host. Completes when the server
// answered with a success; every other outcome fails.
class RestPoster {
public:
    virtual ~RestPoster() = default;
    virtual QCoro::Task<void> postJson(QString path, QMap<QString, QString> headers, QByteArray body) = 0;
};

} // namespace velorin
