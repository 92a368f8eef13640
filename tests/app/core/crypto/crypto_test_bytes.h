/*
 * Converts hex literals to bytes and bytes to base64 text for the crypto tests.
 */
#pragma once

#include <QByteArray>
#include <QString>

namespace velorin::test {

inline QByteArray fromHex(const char *hex) {
    return QByteArray::fromHex(QByteArray(hex));
}

inline QString base64Of(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace velorin::test
