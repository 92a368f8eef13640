/*
 * Pins how `JsonReader` turns the fields of a parsed JSON object into Qt values and what it does
 * when a field is absent, null or of another kind. Plain readers give an empty result for an
 * absent or null field, the "or" readers a default, and the required ones raise a
 * `FormatException`, while a value of the wrong kind raises it from all three. The expected
 * messages are compared word for word, so a change of wording in the reader shows up here. Number
 * conversion, the text form of any value and the raw access by `value` and `present` have tests of
 * their own.
 */
#include "models/format_exception.h"
#include "models/json_reader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

// Keeps the construction inside an expression: the bare statement `JsonReader(value);` would
// declare a new variable called `value` instead of reading the JSON.
JsonReader readerOf(const Json &object) {
    return JsonReader(object);
}

// The message of the `FormatException` that `read` raises, or none.
std::optional<QString> failureOf(const std::function<void()> &read) {
    // Only a `FormatException` is turned into a result. Any other exception leaves the helper and
    // fails the test that called it.
    try {
        read();
    } catch (const FormatException &e) {
        return e.message();
    }
    return std::nullopt;
}

TEST(JsonReader, OnlyAnObjectIsRead) {
    // One text for each JSON kind other than an object; numbers and flags are refused as firmly as
    // lists.
    for (const char *text : {"[1,2]", "\"message\"", "7", "null", "true"}) {
        const Json value = Json::parse(text);
        EXPECT_THROW(readerOf(value), FormatException) << text;
    }
    EXPECT_NO_THROW(readerOf(Json::parse("{}")));
}

TEST(JsonReader, AbsentAndNullReadAlikeForEveryKind) {
    // Every field here is null, and each loop below pairs one of them with a key that is not
    // there, so both ways of having no value go through the same checks.
    const Json frame = Json::parse(R"({"t":null,"n":null,"f":null,"o":null,"l":null})");
    const JsonReader reader(frame);
    for (const char *key : {"t", "missing"}) {
        EXPECT_EQ(reader.text(key), std::nullopt) << key;
        EXPECT_EQ(reader.textOrEmpty(key), QString()) << key;
        EXPECT_EQ(reader.textForm(key), std::nullopt) << key;
        EXPECT_EQ(reader.present(key), nullptr) << key;
        EXPECT_THROW(reader.requiredText(key), FormatException) << key;
    }
    for (const char *key : {"n", "missing"}) {
        EXPECT_EQ(reader.number(key), std::nullopt) << key;
        EXPECT_EQ(reader.numberOrZero(key), 0) << key;
        EXPECT_THROW(reader.requiredNumber(key), FormatException) << key;
    }
    for (const char *key : {"f", "missing"}) {
        EXPECT_EQ(reader.flag(key), std::nullopt) << key;
        EXPECT_FALSE(reader.flagOrFalse(key)) << key;
    }
    for (const char *key : {"o", "missing"}) {
        EXPECT_FALSE(reader.object(key).has_value()) << key;
        EXPECT_THROW(reader.requiredObject(key), FormatException) << key;
    }
    // A list comes back as a pointer, so having none is a null pointer and not an empty list.
    EXPECT_EQ(reader.list("l"), nullptr);
}

TEST(JsonReader, ReadsValuesOfTheirOwnKind) {
    const Json frame = Json::parse(
        R"({"roomId":"group_7","empty":"","seq":42,"isOnline":true,"typing":false,)"
        R"("profile":{"phone":"+420 777"},"devices":["a",7]})");
    const JsonReader reader(frame);
    EXPECT_EQ(reader.text("roomId"), QStringLiteral("group_7"));
    EXPECT_EQ(reader.requiredText("roomId"), QStringLiteral("group_7"));
    // An empty text is still a value: the optional holds it and `requiredText` accepts it, unlike
    // a null or missing field.
    EXPECT_EQ(reader.text("empty"), QString(""));
    EXPECT_EQ(reader.requiredText("empty"), QString(""));
    EXPECT_EQ(reader.number("seq"), 42);
    EXPECT_EQ(reader.requiredNumber("seq"), 42);
    EXPECT_EQ(reader.flag("isOnline"), true);
    // The optional holds `false` here, which is not equal to the empty optional an absent flag
    // gives.
    EXPECT_EQ(reader.flag("typing"), false);
    ASSERT_TRUE(reader.object("profile").has_value());
    EXPECT_EQ(reader.object("profile")->text("phone"), QStringLiteral("+420 777"));
    EXPECT_EQ(reader.requiredObject("profile").json().dump(), R"({"phone":"+420 777"})");
    // The list is asserted first because the next line follows the pointer. Its items may be of
    // mixed kinds, since `list` takes both "a" and 7.
    ASSERT_NE(reader.list("devices"), nullptr);
    EXPECT_EQ(reader.list("devices")->size(), 2u);
}

TEST(JsonReader, KeepsTextAsSent) {
    // Accents, a character outside the basic plane and two trailing spaces must all come through:
    // nothing is trimmed or normalised.
    const Json frame = Json::parse(R"({"text":"Žluťoučký kůň 🐎  "})");
    EXPECT_EQ(JsonReader(frame).text("text"), QStringLiteral("Žluťoučký kůň 🐎  "));
}

TEST(JsonReader, TruncatesNumbersTowardZero) {
    struct Case {
        const char *json;
        qint64 expected;
    };
    // Fractions are cut, not rounded down, so -7.9 gives -7 and not -8. Values outside the range
    // of `qint64` stop at its nearest end: 18446744073709551615 is read as an unsigned integer and
    // 9223372036854775808.0 as a real just one above the maximum, and both give the maximum.
    const Case cases[] = {
        {"7.9", 7},
        {"-7.9", -7},
        {"0.5", 0},
        {"1e3", 1000},
        {"-0.0", 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"18446744073709551615", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808.0", std::numeric_limits<qint64>::max()},
        {"1e300", std::numeric_limits<qint64>::max()},
        {"-1e300", std::numeric_limits<qint64>::min()},
    };
    for (const auto &c : cases) {
        const Json frame = Json::parse(std::string(R"({"seq":)") + c.json + "}");
        EXPECT_EQ(JsonReader(frame).number("seq"), c.expected) << c.json;
        EXPECT_EQ(JsonReader(frame).requiredNumber("seq"), c.expected) << c.json;
        // The static `integerOf` takes the value itself, and must agree with both ways of reading
        // it through a field.
        EXPECT_EQ(JsonReader::integerOf(frame.at("seq")), c.expected) << c.json;
    }
    EXPECT_THROW(JsonReader::integerOf(Json("7")), FormatException);
    // There is no field to be absent here, so null is a wrong kind and raises, where `number`
    // would return an empty optional.
    EXPECT_THROW(JsonReader::integerOf(Json()), FormatException);
}

TEST(JsonReader, AValueOfAnotherKindFails) {
    struct Case {
        const char *field;
        // A plain function pointer is enough because the lambdas below capture nothing; the reader
        // they share is passed in.
        void (*read)(const JsonReader &);
    };
    const Json frame = Json::parse(
        R"({"type":5,"seq":"5","isOnline":"true","profile":"x","devices":{"a":1},"one":1})");
    const JsonReader reader(frame);
    const Case cases[] = {
        {"number where a text belongs", [](const JsonReader &r) { r.text("type"); }},
        {"number where a text belongs (or empty)", [](const JsonReader &r) { r.textOrEmpty("type"); }},
        {"number where a text is required", [](const JsonReader &r) { r.requiredText("type"); }},
        {"text where a number belongs", [](const JsonReader &r) { r.number("seq"); }},
        {"text where a number belongs (or zero)", [](const JsonReader &r) { r.numberOrZero("seq"); }},
        {"text where a number is required", [](const JsonReader &r) { r.requiredNumber("seq"); }},
        {"the text true where a flag belongs", [](const JsonReader &r) { r.flag("isOnline"); }},
        {"the number 1 where a flag belongs", [](const JsonReader &r) { r.flagOrFalse("one"); }},
        {"text where an object belongs", [](const JsonReader &r) { r.object("profile"); }},
        {"text where an object is required", [](const JsonReader &r) { r.requiredObject("profile"); }},
        {"object where a list belongs", [](const JsonReader &r) { r.list("devices"); }},
        {"list where a text belongs", [](const JsonReader &) {
             const Json nested = Json::parse(R"({"a":[]})");
             JsonReader(nested).text("a");
         }},
    };
    // The lenient readers must raise here too: `textOrEmpty` and `numberOrZero` replace a missing
    // value, not one of the wrong kind. The last case ignores the shared reader and builds its
    // own.
    for (const auto &c : cases) EXPECT_THROW(c.read(reader), FormatException) << c.field;
}

// Records hold key material and frames message content: a failure names the
// object and the field, never the value.
TEST(JsonReader, FailuresNameTheObjectAndTheFieldButNotTheValue) {
    // Nearly all the values carry the word "secret", so the check at the end of the loop notices
    // one that slips into a message, whichever field it came from.
    const Json record = Json::parse(R"({"selfPriv":["secret-key"],"spk":"secret-id","m":"secret-m"})");
    const Json frame = Json::parse(R"({"seq":"secret-seq","profile":{"phone":77}})");
    const Json list = Json::parse(R"(["secret-item"])");
    struct Case {
        const char *name;
        // These reads capture the JSON objects above by reference, which a plain function pointer
        // could not do.
        std::function<void()> read;
        QString expected;
    };
    // The second constructor argument is the name that opens the message. Without it the name is
    // "frame", and a reader got through `object` takes the name of its field, so "phone" inside
    // "profile" is reported under "profile". A value that is no object at all gets a sentence of
    // its own, with no field in it.
    const Case cases[] = {
        {"a required text", [&] { JsonReader(record, "ratchet state").requiredText("selfPriv"); },
         QStringLiteral("ratchet state: \"selfPriv\" must be a text")},
        {"a missing required text", [&] { JsonReader(record, "ratchet state").requiredText("rootKey"); },
         QStringLiteral("ratchet state: \"rootKey\" must be a text")},
        {"a required number", [&] { JsonReader(record, "initial message header").requiredNumber("spk"); },
         QStringLiteral("initial message header: \"spk\" must be a number")},
        {"a required object", [&] { JsonReader(record, "session envelope").requiredObject("m"); },
         QStringLiteral("session envelope: \"m\" must be an object")},
        {"a frame field", [&] { JsonReader(frame).number("seq"); },
         QStringLiteral("frame: \"seq\" must be a number")},
        {"a field of a nested object", [&] { JsonReader(frame).object("profile")->text("phone"); },
         QStringLiteral("profile: \"phone\" must be a text")},
        {"not an object", [&] { JsonReader(list, "A poll"); }, QStringLiteral("A poll must be a JSON object")},
    };
    for (const auto &c : cases) {
        const auto failure = failureOf(c.read);
        // Stops the test when nothing was raised, since the lines below dereference the result.
        ASSERT_TRUE(failure.has_value()) << c.name;
        EXPECT_EQ(*failure, c.expected) << c.name;
        EXPECT_FALSE(failure->contains(QStringLiteral("secret"))) << c.name;
    }
}

TEST(JsonReader, TextFormTakesAnyKind) {
    const Json object = Json::parse(
        R"({"text":"Ahoj","int":-12,"big":18446744073709551615,"real":2.5,"whole":3.0,"yes":true,"no":false,)"
        R"("list":[1,"a",null],"object":{"b":[]}})");
    const JsonReader reader(object, "poll");
    // A text comes out without quotes, while a list or an object comes out as compact JSON, where
    // the texts inside keep theirs. A whole real keeps its fraction, so 3.0 gives "3.0" and not
    // "3", and an integer above the `qint64` range keeps all its digits because it does not pass
    // through `number`.
    const std::pair<const char *, QString> cases[] = {
        {"text", QStringLiteral("Ahoj")},
        {"int", QStringLiteral("-12")},
        {"big", QStringLiteral("18446744073709551615")},
        {"real", QStringLiteral("2.5")},
        {"whole", QStringLiteral("3.0")},
        {"yes", QStringLiteral("true")},
        {"no", QStringLiteral("false")},
        {"list", QStringLiteral(R"([1,"a",null])")},
        {"object", QStringLiteral(R"({"b":[]})")},
    };
    for (const auto &[key, expected] : cases) {
        EXPECT_EQ(reader.textForm(key), expected) << key;
        // `jsonText` gives the same form for a value that is already at hand, without a reader.
        EXPECT_EQ(jsonText(object.at(key)), expected) << key;
    }
    // Null has a text form of its own here, whereas `textForm` on a null field returns an empty
    // optional.
    EXPECT_EQ(jsonText(Json()), QStringLiteral("null"));
}

TEST(JsonReader, AnyValueFieldsSeeNullAndPresence) {
    const Json frame = Json::parse(R"({"canUseAI":null,"reason":{"code":3}})");
    const JsonReader reader(frame);
    EXPECT_TRUE(reader.has("canUseAI"));
    EXPECT_FALSE(reader.has("online"));
    // `value` tells a null field from a missing one: it points to the null here and is a null
    // pointer for "online". `present` gives a null pointer in both cases, so it suits callers that
    // need a real value.
    ASSERT_NE(reader.value("canUseAI"), nullptr);
    EXPECT_TRUE(reader.value("canUseAI")->is_null());
    EXPECT_EQ(reader.present("canUseAI"), nullptr);
    EXPECT_EQ(reader.value("online"), nullptr);
    ASSERT_NE(reader.value("reason"), nullptr);
    EXPECT_EQ(reader.value("reason")->dump(), R"({"code":3})");
    ASSERT_NE(reader.present("reason"), nullptr);
    EXPECT_EQ(reader.present("reason")->dump(), R"({"code":3})");
}

} // namespace
} // namespace velorin
