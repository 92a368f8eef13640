/*
 * Sends REST calls to the relay and turns each outcome into a Reply of status, body and network
 * error. get and upload build a request, start it on the shared network manager and pass the reply
 * to finish, which waits for its end. rawGet speaks HTTP over its own socket instead, so its
 * target reaches the relay unchanged.
 */
#include "relay_rest_calls.h"

#include "support/wait_for.h"

#include <QHttpMultiPart>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace velorin::test {

QNetworkRequest RelayRestCalls::request(const QString &path, bool withToken) const {
    QNetworkRequest r(QUrl(restBase + path));
    if (withToken) r.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return r;
}

RelayRestCalls::Reply RelayRestCalls::finish(QNetworkReply *reply) {
    // Takes ownership: the reply is deleted on return, so a caller must not touch its pointer
    // afterwards.
    std::unique_ptr<QNetworkReply> owned(reply);
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    // Without an HTTP answer the attribute is empty and the status becomes 0; `error` then tells
    // what happened.
    return Reply{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply->error()};
}

RelayRestCalls::Reply RelayRestCalls::get(const QString &path, bool withToken) {
    return finish(network.get(request(path, withToken)));
}

RelayRestCalls::Reply RelayRestCalls::rawGet(const QByteArray &target) {
    const QUrl base(restBase);
    QTcpSocket socket;
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    socket.connectToHost(base.host(), static_cast<quint16>(base.port()));
    // The socket is still connecting here; Qt keeps the bytes and sends them once it is connected.
    socket.write("GET " + target + " HTTP/1.1\r\nHost: " + base.authority().toUtf8() + "\r\n\r\n");
    static const QRegularExpression head(QStringLiteral(R"(^HTTP/1\.1 (\d{3}) .*\r\nContent-Length: (\d+)\r\n)"),
                                         QRegularExpression::DotMatchesEverythingOption |
                                             QRegularExpression::CaseInsensitiveOption);
    Reply reply;
    const bool whole = waitUntil([&] {
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (headEnd < 0) return false;
        // Two of the four end bytes are kept because the pattern wants a line ending after
        // Content-Length, even when that is the last header.
        const auto match = head.match(QString::fromLatin1(received.left(headEnd + 2)));
        // An unreadable head ends the wait at once; the status stays 0, which fails the check
        // below and prints what came.
        if (!match.hasMatch()) return true;
        reply.status = match.captured(1).toInt();
        reply.body = received.mid(headEnd + 4);
        return reply.body.size() >= match.captured(2).toLongLong();
    });
    EXPECT_TRUE(whole && reply.status != 0) << received.toStdString();
    return reply;
}

RelayRestCalls::Reply RelayRestCalls::upload(const QByteArray &data, const QString &fileName,
                                             const std::map<QString, QString> &fields, bool withToken) {
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"image\"; filename=\"%1\"").arg(fileName));
    file.setBody(data);
    form->append(file);
    for (const auto &[name, value] : fields) {
        QHttpPart field;
        field.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
        field.setBody(value.toUtf8());
        form->append(field);
    }
    auto *reply = network.post(request(QStringLiteral("/api/upload"), withToken), form);
    // The form has to outlive the sending, so it belongs to the reply and is deleted with it in
    // finish.
    form->setParent(reply);
    return finish(reply);
}

} // namespace velorin::test
