#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>

#include <map>

class QNetworkRequest;

namespace velorin::test {

// Calls the relay's REST with the plain network stack, so that the relay's
// checks do not lean on the program's own HTTP client.
class RelayRestCalls {
protected:
    struct Reply {
        int status = 0;
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
    };

    // `path` at `restBase`, with the bearer token `token` unless told not to.
    QNetworkRequest request(const QString &path, bool withToken = true) const;
    // Waits for the reply to end and answers what it brought.
    Reply finish(QNetworkReply *reply);
    Reply get(const QString &path, bool withToken = true);
    // A GET of `target` exactly as written (the network stack would resolve
    // "..": a hostile client does not), without a token.
    Reply rawGet(const QByteArray &target);
    // A multipart upload of `data` as the file part "image" named
    // `fileName`, followed by the text `fields`.
    Reply upload(const QByteArray &data, const QString &fileName, const std::map<QString, QString> &fields = {},
                 bool withToken = true);

    // "http://127.0.0.1:<port>" of the relay called.
    QString restBase;
    QString token;
    QNetworkAccessManager network;
};

} // namespace velorin::test
