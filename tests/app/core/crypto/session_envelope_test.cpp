/*
 * Checks how a session envelope becomes Base64 over compact JSON and back, and how bad input is
 * turned away. Text that is no envelope, an unsupported version or a missing sender raises
 * CryptoException, while fields of the wrong type raise FormatException. looksLikeEnvelope answers
 * false for both kinds instead of throwing. The last tests cover the address, which joins two
 * parts with a point and serves as a key in hash sets.
 */
#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/crypto/session_address.h"
#include "core/crypto/session_envelope.h"
#include "models/format_exception.h"
#include "crypto_test_bytes.h"
#include "support/ui_language.h"

#include <QSet>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

namespace velorin {
namespace {

QString base64OfText(const char *text) {
    return QString::fromLatin1(QByteArray(text).toBase64());
}

const RatchetMessage kMessage{RatchetHeader{QStringLiteral("D"), 1, 2}, QStringLiteral("C")};

TEST(SessionEnvelope, EncodesCompactJsonInKeyOrder) {
    const SessionEnvelope pending{kMessage, QStringLiteral("dev1"),
                                  InitialMessageHeader{QStringLiteral("I"), QStringLiteral("E"), 3, 4}};
    EXPECT_EQ(pending.encode(), base64OfText(R"({"v":1,"s":"dev1","m":{"h":{"dh":"D","pn":1,"n":2},"c":"C"},)"
                                             R"("x":{"ik":"I","ek":"E","spk":3,"opk":4}})"));

    // Without an initial header the x key is left out altogether, not written as null.
    const SessionEnvelope settled{kMessage, QStringLiteral("dev1"), std::nullopt};
    EXPECT_EQ(settled.encode(), base64OfText(R"({"v":1,"s":"dev1","m":{"h":{"dh":"D","pn":1,"n":2},"c":"C"}})"));

    const auto decoded = SessionEnvelope::decode(pending.encode());
    EXPECT_EQ(decoded.m, kMessage);
    EXPECT_EQ(decoded.s, QStringLiteral("dev1"));
    EXPECT_EQ(decoded.x, pending.x);
    EXPECT_EQ(SessionEnvelope::decode(settled.encode()).x, std::nullopt);
    EXPECT_TRUE(SessionEnvelope::looksLikeEnvelope(settled.encode()));
}

// Reading is looser than writing: 1.5 passes as version 1, a null x means no header, and a missing
// n becomes 0.
TEST(SessionEnvelope, ReadsNullHeaderAndRealVersion) {
    const auto decoded = SessionEnvelope::decode(
        base64OfText(R"({"v":1.5,"s":"d","m":{"h":{"dh":"D"},"c":"C"},"x":null})"));
    EXPECT_EQ(decoded.x, std::nullopt);
    EXPECT_EQ(decoded.m.h.n, 0);
}

TEST(SessionEnvelope, EachDecodeFailureHasItsMessage) {
    // When the helper returns false the test ends here and compares no texts.
    if (!test::runsInUiLanguage(QLocale::Czech)) return;
    const QString notEnvelope = QStringLiteral("Not a session envelope: ");
    const struct {
        const char *what;
        QString text;
        QString message;
        bool prefix;
    } cases[] = {
        {"not base64", QStringLiteral("%%%%"), notEnvelope, true},
        {"not UTF-8", QString::fromLatin1(QByteArray("\xff\xfe{}").toBase64()), notEnvelope, true},
        {"not JSON", base64OfText("hello"), notEnvelope, true},
        {"not an object", base64OfText("[1]"), notEnvelope, true},
        {"no version", base64OfText(R"({"s":"d","m":{"h":{"dh":"D"},"c":"C"}})"),
         QStringLiteral("Unsupported session envelope version: null"), false},
        {"version 2", base64OfText(R"({"v":2,"s":"d","m":{"h":{"dh":"D"},"c":"C"}})"),
         QStringLiteral("Unsupported session envelope version: 2"), false},
        {"empty sender", base64OfText(R"({"v":1,"s":"","m":{"h":{"dh":"D"},"c":"C"}})"),
         QStringLiteral("Session envelope names no sending device."), false},
        {"no sender", base64OfText(R"({"v":1,"m":{"h":{"dh":"D"},"c":"C"}})"),
         QStringLiteral("Session envelope names no sending device."), false},
    };
    for (const auto &c : cases) {
        try {
            SessionEnvelope::decode(c.text);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const CryptoException &error) {
            // For prefix cases the size check demands some detail after the fixed words; the
            // wording of that detail is left open.
            if (c.prefix)
                EXPECT_TRUE(error.message().startsWith(c.message) && error.message().size() > c.message.size())
                    << c.what << ": " << error.message().toStdString();
            else
                EXPECT_EQ(error.message(), c.message) << c.what;
        }
        EXPECT_FALSE(SessionEnvelope::looksLikeEnvelope(c.text)) << c.what;
    }
}

// A missing v counts as an unsupported version, but v as the string "1" is a format error.
// Likewise a missing sender has its own message, whereas a missing m, or an x without ek and spk,
// ends in FormatException.
TEST(SessionEnvelope, IllTypedFieldsAreFormatErrors) {
    const char *const cases[] = {
        R"({"v":"1","s":"d","m":{"h":{"dh":"D"},"c":"C"}})",
        R"({"v":1,"s":"d","m":"text"})",
        R"({"v":1,"s":"d"})",
        R"({"v":1,"s":"d","m":{"h":{"dh":"D"},"c":"C"},"x":5})",
        R"({"v":1,"s":"d","m":{"h":{"dh":"D"},"c":"C"},"x":{"ik":"I"}})",
    };
    for (const char *json : cases) {
        EXPECT_THROW(SessionEnvelope::decode(base64OfText(json)), FormatException) << json;
        EXPECT_FALSE(SessionEnvelope::looksLikeEnvelope(base64OfText(json))) << json;
    }
    // Valid Base64 alone is not enough: a content key decodes to bytes that are no envelope.
    EXPECT_FALSE(SessionEnvelope::looksLikeEnvelope(QString::fromLatin1(CryptoUtils::generateContentKey().toBase64())));
}

TEST(SessionAddress, ParsesAtTheFirstPoint) {
    EXPECT_EQ(SessionAddress::parse(QStringLiteral("420777.desk-1")),
              (SessionAddress{QStringLiteral("420777"), QStringLiteral("desk-1")}));
    // Only the first point separates, so a later one stays in the second part, here desk.2.
    EXPECT_EQ(SessionAddress::parse(QStringLiteral("420777.desk.2")),
              (SessionAddress{QStringLiteral("420777"), QStringLiteral("desk.2")}));
    // Both parts must be non-empty, so a missing, leading or trailing point gives nullopt.
    for (const char *text : {"420777", ".desk", "420777.", "", "."})
        EXPECT_EQ(SessionAddress::parse(QString::fromLatin1(text)), std::nullopt) << text;
    EXPECT_EQ(SessionAddress::parse(QStringLiteral("420777.desk.2"))->toString(), QStringLiteral("420777.desk.2"));
}

TEST(SessionAddress, EqualAddressesHashAlike) {
    const SessionAddress a{QStringLiteral("1"), QStringLiteral("2")};
    const SessionAddress b{QStringLiteral("1"), QStringLiteral("2")};
    // Run together without a separator, a and c both read 12, so comparing such a joined text
    // would take them for equal.
    const SessionAddress c{QStringLiteral("12"), QString()};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(qHash(a), qHash(b));
    // QSet hashes through qHash and unordered_set through std::hash, so the type needs both; a and
    // b collapse into one entry, leaving 2 of 3.
    EXPECT_EQ(QSet<SessionAddress>({a, b, c}).size(), 2);
    EXPECT_EQ((std::unordered_set<SessionAddress>{a, b, c}).size(), 2u);
}

} // namespace
} // namespace velorin
