#include "relay_rest_calls.h"

#include "support/wait_for.h"

#include <QHttpMultiPart>
#include <QNetworkRequest>
#include <gtest/gtest.h>

#include <memory>

namespace velorin::test {

QNetworkRequest RelayRestCalls::request(const QString &path, bool withToken) const {
    QNetworkRequest r(QUrl(restBase + path));
    if (withToken) r.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return r;
}

RelayRestCalls::Reply RelayRestCalls::finish(QNetworkReply *reply) {
    std::unique_ptr<QNetworkReply> owned(reply);
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    return Reply{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply->error()};
}

RelayRestCalls::Reply RelayRestCalls::get(const QString &path, bool withToken) {
    return finish(network.get(request(path, withToken)));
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
    form->setParent(reply);
    return finish(reply);
}

} // namespace velorin::test
