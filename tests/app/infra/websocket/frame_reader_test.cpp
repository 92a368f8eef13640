/*
 * Pins down how FrameReader turns the fields of a parsed JSON object into typed values. A test
 * parses a literal, builds a reader over it and asks for fields by key. The plain getters report
 * an absent or null field as nothing, while the variants with a fallback turn it into an empty
 * text, zero or false. A value of another kind raises FormatException, and so does building a
 * reader over anything but an object.
 */
#include "infra/websocket/frame_reader.h"
#include "models/format_exception.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

FrameReader readerOf(const Json &frame) {
    return FrameReader(frame);
}

TEST(FrameReader, OnlyAnObjectIsAFrame) {
    // Each of these is valid JSON, so the parse succeeds and the exception can come only from
    // building the reader.
    for (const char *text : {"[1,2]", "\"message\"", "7", "null", "true"}) {
        const Json value = Json::parse(text);
        EXPECT_THROW(readerOf(value), FormatException) << text;
    }
    EXPECT_NO_THROW(readerOf(Json::parse("{}")));
}

TEST(FrameReader, AbsentAndNullReadAlikeForEveryKind) {
    const Json frame = Json::parse(R"({"t":null,"n":null,"f":null,"o":null,"l":null})");
    const FrameReader reader(frame);
    for (const char *key : {"t", "missing"}) {
        EXPECT_EQ(reader.text(key), std::nullopt) << key;
        EXPECT_EQ(reader.textOrEmpty(key), QString()) << key;
    }
    for (const char *key : {"n", "missing"}) {
        EXPECT_EQ(reader.number(key), std::nullopt) << key;
        EXPECT_EQ(reader.numberOrZero(key), 0) << key;
    }
    for (const char *key : {"f", "missing"}) {
        EXPECT_EQ(reader.flag(key), std::nullopt) << key;
        EXPECT_FALSE(reader.flagOrFalse(key)) << key;
    }
    // An object comes back as an optional nested reader and a list as a pointer, so nothing is
    // spelled nullopt for one and nullptr for the other.
    EXPECT_FALSE(reader.object("o").has_value());
    EXPECT_EQ(reader.list("l"), nullptr);
}

TEST(FrameReader, ReadsValuesOfTheirOwnKind) {
    const Json frame = Json::parse(
        R"({"roomId":"group_7","empty":"","seq":42,"isOnline":true,"typing":false,)"
        R"("profile":{"phone":"+420 777"},"devices":["a",7]})");
    const FrameReader reader(frame);
    EXPECT_EQ(reader.text("roomId"), QStringLiteral("group_7"));
    // An empty text still counts as sent: nullopt would not compare equal to an empty QString
    // here.
    EXPECT_EQ(reader.text("empty"), QString(""));
    EXPECT_EQ(reader.number("seq"), 42);
    EXPECT_EQ(reader.flag("isOnline"), true);
    EXPECT_EQ(reader.flag("typing"), false);
    ASSERT_TRUE(reader.object("profile").has_value());
    EXPECT_EQ(reader.object("profile")->text("phone"), QStringLiteral("+420 777"));
    ASSERT_NE(reader.list("devices"), nullptr);
    // The list mixes a text and a number, so list() checks the container and leaves the kinds of
    // its elements to the caller.
    EXPECT_EQ(reader.list("devices")->size(), 2u);
}

TEST(FrameReader, KeepsTextAsSent) {
    const Json frame = Json::parse(R"({"text":"Žluťoučký kůň 🐎  "})");
    EXPECT_EQ(FrameReader(frame).text("text"), QStringLiteral("Žluťoučký kůň 🐎  "));
}

TEST(FrameReader, TruncatesNumbersTowardZero) {
    struct Case {
        const char *json;
        qint64 expected;
    };
    // Rounding down would turn -7.9 into -8, where -7 is expected. Values beyond the range of
    // qint64 stop at its nearest end: 18446744073709551615 fits an unsigned 64-bit integer, and a
    // plain cast would make it -1.
    const Case cases[] = {
        {"7.9", 7},
        {"-7.9", -7},
        {"0.5", 0},
        {"1e3", 1000},
        {"-0.0", 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"18446744073709551615", std::numeric_limits<qint64>::max()},
        {"1e300", std::numeric_limits<qint64>::max()},
        {"-1e300", std::numeric_limits<qint64>::min()},
    };
    for (const auto &c : cases) {
        // The number is pasted in as raw text so that the JSON parser picks its storage: signed,
        // unsigned or floating point.
        const Json frame = Json::parse(std::string(R"({"seq":)") + c.json + "}");
        EXPECT_EQ(FrameReader(frame).number("seq"), c.expected) << c.json;
    }
}

TEST(FrameReader, AValueOfAnotherKindFailsTheFrame) {
    struct Case {
        // A label for the failure message, not the key that is read; the key sits inside the
        // lambda.
        const char *field;
        void (*read)(const FrameReader &);
    };
    const Json frame = Json::parse(
        R"({"type":5,"seq":"5","isOnline":"true","profile":"x","devices":{"a":1},"one":1})");
    const FrameReader reader(frame);
    const Case cases[] = {
        {"number where a text belongs", [](const FrameReader &r) { r.text("type"); }},
        {"number where a text belongs (or empty)", [](const FrameReader &r) { r.textOrEmpty("type"); }},
        {"text where a number belongs", [](const FrameReader &r) { r.number("seq"); }},
        {"text where a number belongs (or zero)", [](const FrameReader &r) { r.numberOrZero("seq"); }},
        {"the text true where a flag belongs", [](const FrameReader &r) { r.flag("isOnline"); }},
        {"the number 1 where a flag belongs", [](const FrameReader &r) { r.flagOrFalse("one"); }},
        {"text where an object belongs", [](const FrameReader &r) { r.object("profile"); }},
        {"object where a list belongs", [](const FrameReader &r) { r.list("devices"); }},
        {"list where a text belongs", [](const FrameReader &) {
             // The shared frame holds no list, so this case builds its own and ignores the reader
             // it is given.
             const Json nested = Json::parse(R"({"a":[]})");
             FrameReader(nested).text("a");
         }},
    };
    // One reader serves all the cases, so a failed read must leave it usable for the next.
    for (const auto &c : cases) EXPECT_THROW(c.read(reader), FormatException) << c.field;
}

TEST(FrameReader, AnyValueFieldsSeeNullAndPresence) {
    const Json frame = Json::parse(R"({"canUseAI":null,"reason":{"code":3}})");
    const FrameReader reader(frame);
    EXPECT_TRUE(reader.has("canUseAI"));
    EXPECT_FALSE(reader.has("online"));
    // A null pointer means the key is absent; a field sent as null gives a pointer to a JSON null.
    // Callers that treat the two differently need value() or has(), since the typed getters merge
    // them.
    ASSERT_NE(reader.value("canUseAI"), nullptr);
    EXPECT_TRUE(reader.value("canUseAI")->is_null());
    EXPECT_EQ(reader.value("online"), nullptr);
    ASSERT_NE(reader.value("reason"), nullptr);
    EXPECT_EQ(reader.value("reason")->dump(), R"({"code":3})");
}

} // namespace
} // namespace velorin
