/*
 * Does P-256 arithmetic through OpenSSL: decoding and encoding points, reading private scalars,
 * deriving public points and shared secrets, and verifying signatures. Points and scalars enter
 * through checking factories, so the operations work on values already tested for range and curve.
 * The curve, the digest and a key template are built at first use and shared from then on. Public
 * operations that call OpenSSL open an ErrorScope before their other OpenSSL objects, so it closes
 * last and also drops errors queued during cleanup.
 */
#include "core/crypto/p256.h"

#include "core/crypto/strict_codec.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>

#include <stdexcept>

namespace velorin {

namespace {

using openssl::check;
using openssl::own;
using openssl::Owned;

// One lead byte and one or two coordinates: 33 and 65 bytes with coordinates of 32.
constexpr int kCompressedLength = 1 + P256Scalar::kLength;
constexpr int kUncompressedLength = 1 + 2 * P256Scalar::kLength;
constexpr int kSha256Length = 32;

// Built once and only read afterwards, which OpenSSL allows from any thread.
const EC_GROUP *curve() {
    // Initialisation of a local static runs once even with several threads. If the check throws,
    // the static stays unset and the next call tries again.
    static const EC_GROUP *const group = [] {
        EC_GROUP *made = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
        check(made != nullptr, "loading P-256");
        return made;
    }();
    return group;
}

const EVP_MD *sha256() {
    static const EVP_MD *const digest = [] {
        EVP_MD *fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        check(fetched != nullptr, "loading SHA-256");
        return fetched;
    }();
    return digest;
}

// A key holding only the curve: a verification key is a copy of it with the
// point set, which is cheaper than building one from its parameters.
EVP_PKEY *verificationTemplate() {
    static EVP_PKEY *const parameters = [] {
        const auto context = own(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
        // The parameter takes a pointer to writable characters, hence an array rather than a
        // literal. The length 0 below tells OpenSSL to measure the text itself.
        char group[] = "P-256";
        OSSL_PARAM fields[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                               OSSL_PARAM_construct_end()};
        EVP_PKEY *key = nullptr;
        check(EVP_PKEY_fromdata_init(context.get()) == 1 &&
                  EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEY_PARAMETERS, fields) == 1,
              "building the P-256 key template");
        return key;
    }();
    return parameters;
}

const uint8_t *bytesOf(const QByteArray &bytes) {
    return reinterpret_cast<const uint8_t *>(bytes.constData());
}

uint8_t *bytesOf(QByteArray &bytes) {
    return reinterpret_cast<uint8_t *>(bytes.data());
}

Owned<BIGNUM> numberOf(const uint8_t *bytes, int length) {
    return own(BN_bin2bn(bytes, length, nullptr));
}

QByteArray fixedBytes(const BIGNUM *number) {
    QByteArray out(P256Scalar::kLength, Qt::Uninitialized);
    // Pads with zeros on the left, so the number 1 becomes 31 zero bytes and 01. A number too
    // large for the width makes the call fail instead of being cut.
    check(BN_bn2binpad(number, bytesOf(out), P256Scalar::kLength) == P256Scalar::kLength, "encoding a number");
    return out;
}

Owned<EC_POINT> newPoint() {
    return own(EC_POINT_new(curve()));
}

} // namespace

P256Point::P256Point(Owned<EC_POINT> point) : m_point(std::move(point)) {}

// Fails in two ways: bytes that have no SEC 1 form throw, while a well-formed encoding that gives
// no usable point (infinity, a coordinate out of range, a point off the curve) returns none.
std::optional<P256Point> P256Point::decode(const QByteArray &sec1) {
    const openssl::ErrorScope errors;
    const auto size = sec1.size();
    // An empty input gets 0xFF, which matches no form below, so it ends in the exception without a
    // read past the end.
    const uint8_t first = size > 0 ? static_cast<uint8_t>(sec1.at(0)) : 0xFF;
    // A single zero byte is the SEC 1 encoding of the point at infinity.
    if (size == 1 && first == 0) return std::nullopt;
    // 4 marks the uncompressed form, 6 and 7 the hybrid one; all three carry x and y in full.
    const bool full = size == kUncompressedLength && (first == 4 || first == 6 || first == 7);
    const bool compressed = size == kCompressedLength && (first == 2 || first == 3);
    if (!full && !compressed) throw std::invalid_argument("the public key is not a SEC 1 point encoding");

    // OpenSSL reduces coordinates modulo p before it checks the point:
    // one at or beyond p must be refused here.
    const BIGNUM *p = EC_GROUP_get0_field(curve());
    const auto context = own(BN_CTX_new());
    const auto x = numberOf(bytesOf(sec1) + 1, P256Scalar::kLength);
    if (BN_cmp(x.get(), p) >= 0) return std::nullopt;
    auto point = newPoint();
    bool valid = false;
    if (full) {
        const auto y = numberOf(bytesOf(sec1) + 1 + P256Scalar::kLength, P256Scalar::kLength);
        valid = BN_cmp(y.get(), p) < 0 &&
                EC_POINT_set_affine_coordinates(curve(), point.get(), x.get(), y.get(), context.get()) == 1;
    } else {
        // The lead byte gives the parity of y: 2 for even, 3 for odd. The call fails when no point
        // has this x.
        valid = EC_POINT_set_compressed_coordinates(curve(), point.get(), x.get(), first == 3, context.get()) == 1;
    }
    if (!valid || EC_POINT_is_at_infinity(curve(), point.get())) return std::nullopt;
    return P256Point(std::move(point));
}

QByteArray P256Point::uncompressed() const {
    const openssl::ErrorScope errors;
    QByteArray out(kUncompressedLength, Qt::Uninitialized);
    check(EC_POINT_point2oct(curve(), m_point.get(), POINT_CONVERSION_UNCOMPRESSED, bytesOf(out), out.size(),
                             nullptr) == kUncompressedLength,
          "encoding a point");
    return out;
}

P256Scalar::P256Scalar(Owned<BIGNUM> value) : m_value(std::move(value)) {}

P256Scalar P256Scalar::fromKeyText(const QString &text) {
    const auto bytes = decodeBase64Strict(text);
    if (!bytes) throw std::invalid_argument("the private key is not base64 text");
    return fromBytes(*bytes);
}

// The value is tested, not the byte count: leading zeros make no difference, and an empty input
// reads as zero and is refused.
P256Scalar P256Scalar::fromBytes(const QByteArray &bigEndian) {
    const openssl::ErrorScope errors;
    auto value = own(BN_secure_new());
    check(BN_bin2bn(bytesOf(bigEndian), static_cast<int>(bigEndian.size()), value.get()) != nullptr,
          "reading the private key");
    // FIPS 186-4 and SEC 1 allow 1 <= d <= n - 1; a larger number is not
    // read as its residue.
    if (BN_is_zero(value.get()) || BN_cmp(value.get(), EC_GROUP_get0_order(curve())) >= 0)
        throw std::invalid_argument("the private key is not a number from 1 to n - 1");
    // Asks OpenSSL for its constant-time routines where it has them, since this number is secret.
    BN_set_flags(value.get(), BN_FLG_CONSTTIME);
    return P256Scalar(std::move(value));
}

QByteArray P256Scalar::toBytes() const {
    const openssl::ErrorScope errors;
    return fixedBytes(m_value.get());
}

P256Point P256Scalar::publicPoint() const {
    const openssl::ErrorScope errors;
    const auto context = own(BN_CTX_new());
    auto point = newPoint();
    // The call computes n*G + m*Q; with only n given, the result is the scalar times the
    // generator.
    check(EC_POINT_mul(curve(), point.get(), m_value.get(), nullptr, nullptr, context.get()) == 1, "multiplying G");
    return P256Point(std::move(point));
}

// Gives the raw x coordinate of scalar times point, padded to full width. No hash or key
// derivation is applied here.
QByteArray P256Scalar::sharedX(const P256Point &q) const {
    const openssl::ErrorScope errors;
    const auto context = own(BN_CTX_new());
    const auto product = newPoint();
    check(EC_POINT_mul(curve(), product.get(), nullptr, q.m_point.get(), m_value.get(), context.get()) == 1,
          "multiplying the peer's point");
    // Infinity has no affine coordinates, so it must be caught before x is read.
    if (EC_POINT_is_at_infinity(curve(), product.get())) throw std::invalid_argument("the shared point is at infinity");
    const auto x = own(BN_new());
    check(EC_POINT_get_affine_coordinates(curve(), product.get(), x.get(), nullptr, context.get()) == 1,
          "reading the shared point");
    return fixedBytes(x.get());
}

bool P256Point::verifies(const QByteArray &message, const QByteArray &signature) const {
    // The signature is r and s side by side at fixed width, 64 bytes in all. Any other length is
    // simply not valid, without an exception.
    if (signature.size() != 2 * P256Scalar::kLength) return false;
    const openssl::ErrorScope errors;
    QByteArray digest(kSha256Length, Qt::Uninitialized);
    check(EVP_Digest(message.constData(), static_cast<size_t>(message.size()), bytesOf(digest), nullptr, sha256(),
                     nullptr) == 1,
          "hashing the message");

    const auto pair = own(ECDSA_SIG_new());
    auto r = numberOf(bytesOf(signature), P256Scalar::kLength);
    auto s = numberOf(bytesOf(signature) + P256Scalar::kLength, P256Scalar::kLength);
    check(ECDSA_SIG_set0(pair.get(), r.get(), s.get()) == 1, "reading the signature");
    // On success the signature object owns both numbers, so they must be released here or they
    // would be freed twice. If the step above throws, they are still owned here and get freed.
    r.release();
    s.release();
    // The first call only measures. The DER length varies, because integers drop leading zeros and
    // gain a zero byte when their top bit is set.
    const int derLength = i2d_ECDSA_SIG(pair.get(), nullptr);
    check(derLength > 0, "encoding the signature");
    QByteArray der(derLength, Qt::Uninitialized);
    // The encoder moves the pointer it is given past the output, so it gets a separate cursor.
    uint8_t *cursor = bytesOf(der);
    check(i2d_ECDSA_SIG(pair.get(), &cursor) == derLength, "encoding the signature");

    // The point is set on a copy; the shared template must stay without one.
    const auto key = own(EVP_PKEY_dup(verificationTemplate()));
    const QByteArray point = uncompressed();
    check(EVP_PKEY_set1_encoded_public_key(key.get(), bytesOf(point), static_cast<size_t>(point.size())) == 1,
          "loading the public key");
    const auto context = own(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    check(EVP_PKEY_verify_init(context.get()) == 1, "preparing the verification");
    // The result is 1 for a match, 0 for a mismatch and negative for an error. Comparing with 1
    // turns the last two into false, where a plain truth test would accept a negative result.
    return EVP_PKEY_verify(context.get(), bytesOf(der), static_cast<size_t>(der.size()), bytesOf(digest),
                           static_cast<size_t>(digest.size())) == 1;
}

} // namespace velorin
