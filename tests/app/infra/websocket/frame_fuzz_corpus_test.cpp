// The fuzz entry over a corpus of every frame type and their mutations, so
// the normal build checks what the libFuzzer build explores further.

#include "core/crypto/crypto_utils.h"
#include "support/build_paths.h"
#include "core/crypto/session_envelope.h"
#include "infra/websocket/websocket_frame_dispatcher.h"
#include "support/fuzz/frame_fuzzing.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

// Gives one untyped chat message, one batch and one frame for each type the dispatcher knows, so a
// type added to the dispatch table is covered without a change here.
std::vector<std::string> frameSeeds() {
    std::vector<std::string> seeds;
    const Json message = {{"from", "420111"}, {"to", "420777123"}, {"messageId", "m1"}, {"text", "hi"},
                          {"seq", 3}, {"roomId", "420111_420777123"}, {"contentKeys", {{"420777123.d", "x"}}},
                          {"pollData", {{"question", "q"}, {"options", {{{"id", "a"}, {"text", "A"}}}}}},
                          {"eventData", "sealed"}, {"locationData", {{"lat", 1.5}, {"lng", 2}}},
                          {"reactions", R"({"420111":"x"})"}, {"audioSamples", "0.1,0.5"}};
    seeds.push_back(message.dump());
    // A braced list turns into an object only if its elements are all name and value pairs. The
    // message is itself an object, so this list becomes an array of two.
    seeds.push_back(Json{{"type", "batch"}, {"messages", {message, {{"type", "delete-message"}, {"messageId", "m1"}}}}}.dump());
    for (const auto &type : WebSocketFrameDispatcher::knownTypes()) {
        // Each frame starts as a copy of the whole message and gains the fields of all the types
        // together, so no table of fields per type is needed.
        Json frame = message;
        frame["type"] = type.toStdString();
        frame["profile"] = {{"phone", "420111"}, {"publicKey", CryptoUtils::generateKeyPair().publicKey.toStdString()},
                            {"photoURL", "https://x.test/p.jpg"}};
        frame["devices"] = {"d1", 7, ""};
        frame["bundle"] = {{"identityKey", "k"}};
        frame["remaining"] = 12.5;
        frame["challenge"] = "c";
        frame["token"] = "t";
        frame["online"] = true;
        frame["canUseAI"] = nullptr;
        frame["isTyping"] = true;
        frame["id"] = "m1";
        frame["newText"] = "edit";
        frame["isEncrypted"] = true;
        frame["groupId"] = "group_1";
        frame["contactPhone"] = "420111";
        seeds.push_back(frame.dump());
    }
    return seeds;
}

// Deterministic damage: cuts, flipped bytes and swapped value kinds.
std::vector<std::string> mutationsOf(const std::string &seed, QRandomGenerator &random) {
    // Gives 51 texts for each seed: 4 cuts, 12 changed bytes and 5 times 7 swaps. The seed must
    // not be empty, or there is no position to change.
    std::vector<std::string> out;
    // A seed of 100 bytes is cut to 20, 40, 60 and 80. Multiplying before dividing keeps short
    // seeds from always ending up empty.
    for (int i = 1; i <= 4; ++i) out.push_back(seed.substr(0, seed.size() * i / 5));
    for (int i = 0; i < 12; ++i) {
        std::string flipped = seed;
        const auto at = random.bounded(static_cast<quint32>(flipped.size()));
        // The new byte may equal the old one or break the UTF-8.
        flipped[at] = static_cast<char>(random.bounded(256));
        out.push_back(flipped);
    }
    for (const char *from : {"\"420111\"", "true", "3", "{", "["}) {
        // The last two probe number limits: -1e400 is outside the range of a double, and
        // 18446744073709551616 is one more than the largest unsigned 64-bit integer.
        for (const char *to : {"null", "7", "\"x\"", "[]", "{}", "-1e400", "18446744073709551616"}) {
            std::string swapped = seed;
            // Only the first match is replaced, wherever it stands. In the message, "3" is first
            // found at the end of 420777123, so the swap lands inside a text. Without a match the
            // copy goes out unchanged.
            if (auto at = swapped.find(from); at != std::string::npos) swapped.replace(at, std::strlen(from), to);
            out.push_back(swapped);
        }
    }
    return out;
}

// Makes no checks of its own: the test passes if each call returns without an exception or a
// crash.
TEST(FrameFuzzCorpus, EveryFrameAndItsMutationsAreHandledWithoutEscapingFailures) {
    // One generator runs through all the seeds, so adding a seed shifts the random bytes of those
    // after it.
    QRandomGenerator random(20240601);
    for (const auto &seed : frameSeeds()) {
        test::fuzzWebSocketFrame(reinterpret_cast<const std::uint8_t *>(seed.data()), seed.size());
        for (const auto &mutated : mutationsOf(seed, random))
            test::fuzzWebSocketFrame(reinterpret_cast<const std::uint8_t *>(mutated.data()), mutated.size());
    }
    for (const std::string &deep : {std::string(100000, '['), std::string(50000, '[') + std::string(50000, ']'),
                                    "{\"type\":\"sync-data\",\"x\":" + std::string(20000, '[') + std::string(20000, ']') + "}"})
        test::fuzzWebSocketFrame(reinterpret_cast<const std::uint8_t *>(deep.data()), deep.size());
    // Deep values hidden in texts that handlers decode again.
    const std::string deepText = std::string(5000, '[') + std::string(5000, ']');
    // The object wrapper carries the nesting past code that first asks for an object. As both
    // values travel as texts, their brackets add nothing to the depth of the frame itself.
    const std::string deepObject = "{\"a\":" + deepText + "}";
    for (const char *key : {"reactions", "pollData", "eventData", "locationData"}) {
        for (const auto &inner : {deepText, deepObject}) {
            const std::string frame =
                Json{{"from", "420111"}, {"messageId", "m"}, {"text", "t"}, {key, inner}, {"seq", 1}}.dump();
            test::fuzzWebSocketFrame(reinterpret_cast<const std::uint8_t *>(frame.data()), frame.size());
            const std::string update = Json{{"type", "poll-update"}, {"messageId", "m"}, {key, inner}}.dump();
            test::fuzzWebSocketFrame(reinterpret_cast<const std::uint8_t *>(update.data()), update.size());
        }
    }
    // Written by hand because dumping a JSON value with these bytes would throw: neither 0xff nor
    // 0xfe can occur in UTF-8.
    const std::string invalidUtf8 = "{\"type\":\"typing\",\"from\":\"\xff\xfe\"}";
    test::fuzzWebSocketFrame(reinterpret_cast<const std::uint8_t *>(invalidUtf8.data()), invalidUtf8.size());
}

// The libFuzzer dictionary names each frame type of the dispatch table, and
// the chat message, as its "type_" entries.
TEST(FrameFuzzCorpus, TheDictionaryNamesExactlyTheTypesOfTheDispatchTable) {
    QFile dictionary(test::sourceDir() + QStringLiteral("/fuzz/websocket_frame.dict"));
    ASSERT_TRUE(dictionary.open(QIODevice::ReadOnly | QIODevice::Text));
    // Captures the type between the escaped quotes, so a line such as type_x="\"call-ice\"" gives
    // call-ice. Lines that do not begin with type_ are passed over.
    static const QRegularExpression entry(QStringLiteral(R"(^type_\w+="\\"([^"\\]+)\\"")"));
    QStringList listed;
    for (const QString &line : QString::fromUtf8(dictionary.readAll()).split(QLatin1Char('\n')))
        if (const auto match = entry.match(line); match.hasMatch()) listed.append(match.captured(1));
    QStringList expected = WebSocketFrameDispatcher::knownTypes();
    expected.append(QStringLiteral("message"));
    // Sorting makes the order irrelevant, but a type listed twice in the dictionary still fails
    // the comparison.
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
}

// The mutations damage the encoded base64 text, not the JSON within it. Base64 has no braces,
// brackets or quotes, so for the encoded seeds those swaps return plain copies.
TEST(FrameFuzzCorpus, EnvelopesAndTheirMutationsRaiseOnlyTheDocumentedFailures) {
    QRandomGenerator random(77);
    const auto header = Json{{"ik", "a"}, {"ek", "b"}, {"spk", 1}};
    std::vector<std::string> seeds = {
        QByteArray::fromStdString(Json{{"v", 1}, {"s", "d1"}, {"m", {{"h", {{"dh", "k"}, {"pn", 0}, {"n", 0}}}, {"c", "x"}}}}.dump())
            .toBase64()
            .toStdString(),
        QByteArray::fromStdString(Json{{"v", 1}, {"s", "d1"}, {"m", "x"}, {"x", header}}.dump()).toBase64().toStdString(),
        "", "e30=", "bnVsbA==", "!!!"};
    for (const auto &seed : seeds) {
        test::fuzzSessionEnvelope(reinterpret_cast<const std::uint8_t *>(seed.data()), seed.size());
        // mutationsOf needs at least one byte to change, so the empty envelope is tried only as it
        // is.
        if (seed.empty()) continue;
        for (const auto &mutated : mutationsOf(seed, random))
            test::fuzzSessionEnvelope(reinterpret_cast<const std::uint8_t *>(mutated.data()), mutated.size());
    }
}

} // namespace
} // namespace velorin
