/*
 * Pins the safety number as a symmetric function of two public key texts, first against fixed
 * digests and then on freshly generated keys.
 */
#include "core/crypto/crypto_utils.h"
#include "core/crypto/safety_number.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(SafetyNumber, SameForBothSidesInGroupsOfFour) {
    // SHA-256 of "BQ==|Bw==": the key texts in ascending order.
    EXPECT_EQ(computeSafetyNumber(QStringLiteral("Bw=="), QStringLiteral("BQ==")),
              QStringLiteral("ec9d 7a86 817e 6b06 fd3c 7f36 810f 4119"));
    // The swapped call must give the same digits, or the two sides would read different numbers.
    EXPECT_EQ(computeSafetyNumber(QStringLiteral("BQ=="), QStringLiteral("Bw==")),
              QStringLiteral("ec9d 7a86 817e 6b06 fd3c 7f36 810f 4119"));
    // Code-unit order puts capitals first.
    EXPECT_EQ(computeSafetyNumber(QStringLiteral("ab"), QStringLiteral("Ab")),
              QStringLiteral("4a82 a2d1 7e71 75b5 3105 55c6 d6d3 d327"));

    const auto a = CryptoUtils::generateKeyPair().publicKey;
    const auto b = CryptoUtils::generateKeyPair().publicKey;
    const QString number = computeSafetyNumber(a, b);
    EXPECT_EQ(number, computeSafetyNumber(b, a));
    // Eight groups of four digits and seven spaces make 39, so 32 of the digest's 64 hex digits
    // are shown.
    EXPECT_EQ(number.size(), 39);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9a-f]{4} ){7}[0-9a-f]{4}$")).match(number).hasMatch());
}

} // namespace
} // namespace velorin
