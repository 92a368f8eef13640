/*
 * Runs both sides of the X3DH key agreement and seeds a DoubleRatchet with the result. The
 * initiator checks the bundle, makes an ephemeral key and combines three or four shared secrets;
 * its header carries the public keys and prekey ids the responder needs to compute the same ones
 * from its private keys. Both sides use one derivation, so the order of the secrets must match.
 */
#include "core/crypto/x3dh.h"

#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"

namespace velorin {

namespace {

const QByteArray &x3dhLabel() {
    static const QByteArray label = QByteArrayLiteral("Velorin-X3DH-v1");
    return label;
}

QByteArray deriveSecret(const QByteArray &dh1, const QByteArray &dh2, const QByteArray &dh3,
                        const std::optional<QByteArray> &dh4) {
    // X3DH puts 32 bytes of 0xFF before the secrets. With 32-byte secrets the material is 128
    // bytes, or 160 with dh4.
    QByteArray material(32, '\xFF');
    material += dh1;
    material += dh2;
    material += dh3;
    if (dh4) material += *dh4;
    return CryptoUtils::hkdfSha256(x3dhLabel(), material);
}

} // namespace

InitialMessageHeader InitiatedSession::headerFor(const QString &identityPublicKey) const {
    return InitialMessageHeader{identityPublicKey, ephemeralPublicKey, signedPrekeyId, oneTimePrekeyId};
}

InitiatedSession X3dh::initiate(const PrekeyBundle &bundle, const QString &identityPrivateKey) {
    // Comes first, so that no private key is combined with a prekey the identity key did not sign.
    if (!bundle.hasValidSignature())
        throw CryptoException(QStringLiteral("The prekey bundle is not signed by that account's identity key."));
    // A bundle with only half a one-time prekey would make the peer derive
    // another secret than ours: use it only when it is whole.
    const bool withOneTimePrekey = bundle.oneTimePrekeyId.has_value() && bundle.oneTimePrekey.has_value();
    const EcKeyPair ephemeral = CryptoUtils::generateKeyPair();
    const QByteArray dh1 = CryptoUtils::rawSharedSecret(identityPrivateKey, bundle.signedPrekey);
    const QByteArray dh2 = CryptoUtils::rawSharedSecret(ephemeral.privateKey, bundle.identityKey);
    const QByteArray dh3 = CryptoUtils::rawSharedSecret(ephemeral.privateKey, bundle.signedPrekey);
    std::optional<QByteArray> dh4;
    if (withOneTimePrekey) dh4 = CryptoUtils::rawSharedSecret(ephemeral.privateKey, *bundle.oneTimePrekey);
    const QByteArray secret = deriveSecret(dh1, dh2, dh3, dh4);
    // The id is passed on only if dh4 went in, so the header never names a prekey that the secret
    // leaves out.
    return InitiatedSession{DoubleRatchet::initiator(bundle.signedPrekey, secret), ephemeral.publicKey,
                            bundle.signedPrekeyId,
                            withOneTimePrekey ? bundle.oneTimePrekeyId : std::nullopt};
}

DoubleRatchet X3dh::respond(const InitialMessageHeader &header, const QString &identityPrivateKey,
                            const std::optional<EcKeyPair> &oneTimePrekey, const EcKeyPair &signedPrekey) {
    // Mirrors initiate with the private and public halves swapped; exchanging dh1 and dh2 here
    // alone would give another secret.
    const QByteArray dh1 = CryptoUtils::rawSharedSecret(signedPrekey.privateKey, header.ik);
    const QByteArray dh2 = CryptoUtils::rawSharedSecret(identityPrivateKey, header.ek);
    const QByteArray dh3 = CryptoUtils::rawSharedSecret(signedPrekey.privateKey, header.ek);
    std::optional<QByteArray> dh4;
    // The caller has to supply the prekey that header.opk names. Leaving it out raises nothing
    // here but derives a different secret.
    if (oneTimePrekey) dh4 = CryptoUtils::rawSharedSecret(oneTimePrekey->privateKey, header.ek);
    return DoubleRatchet::responder(signedPrekey, deriveSecret(dh1, dh2, dh3, dh4));
}

SignedPrekey X3dh::generateSignedPrekey(const QString &identityPrivateKey, qint64 keyId) {
    const EcKeyPair pair = CryptoUtils::generateKeyPair();
    return SignedPrekey{keyId, pair, CryptoUtils::signChallenge(pair.publicKey, identityPrivateKey)};
}

} // namespace velorin
