#pragma once

#include "core/crypto/openssl_handles.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velorin {

// A point of P-256 that passed validation: on the curve and not at infinity.
class P256Point {
public:
    // Any SEC 1 encoding (uncompressed, hybrid, compressed). Throws
    // std::invalid_argument for bytes that are no such encoding at all;
    // none for the encoding of no valid point (infinity, a coordinate at or
    // beyond p, off the curve, an x without a y).
    static std::optional<P256Point> decode(const QByteArray &sec1);

    // 4 | X | Y, 65 bytes.
    QByteArray uncompressed() const;
    // ECDSA over SHA-256 of the message; `signature` is r | s, 32 bytes each.
    bool verifies(const QByteArray &message, const QByteArray &signature) const;

private:
    friend class P256Scalar;
    explicit P256Point(openssl::Owned<EC_POINT> point);

    openssl::Owned<EC_POINT> m_point;
};

// A private scalar of P-256, wiped when dropped.
class P256Scalar {
public:
    static constexpr int kLength = 32;

    // The standard base64 of an unsigned big-endian number of any length.
    // Throws std::invalid_argument for text that is not base64 or a number
    // outside [1, n - 1].
    static P256Scalar fromKeyText(const QString &text);
    // Throws std::invalid_argument as `fromKeyText`.
    static P256Scalar fromBytes(const QByteArray &bigEndian);

    // Big-endian, left-padded to kLength bytes.
    QByteArray toBytes() const;
    // d·G.
    P256Point publicPoint() const;
    // The x coordinate of d·Q, 32 bytes.
    QByteArray sharedX(const P256Point &q) const;

private:
    explicit P256Scalar(openssl::Owned<BIGNUM> value);

    openssl::Owned<BIGNUM> m_value;
};

} // namespace velorin
