/*
 * Checks that `parseJson` takes, refuses and orders JSON just as `nlohmann::ordered_json` does.
 * Each text is read by `parseJson`, dumped again and compared with a written-out form and with the
 * library's own reading of the same text. `objectOf` builds objects too long to write by hand,
 * whose member numbers double as the expected order.
 */
#include "models/json_parse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

// The compact text of what `parseJson` read, or "<none>".
std::string reread(const std::string &text) {
    const auto parsed = parseJson(text);
    return parsed ? parsed->dump() : std::string("<none>");
}

// An object of `count` members "k0", "k1", ... with the member numbers as values.
std::string objectOf(int count, const std::string &tail = {}) {
    std::string text = "{";
    // The comma stands before every member but the first, so a count of 2 gives {"k0":0,"k1":1}. A
    // `tail` has to bring its own leading comma.
    for (int i = 0; i < count; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return text + tail + "}";
}

TEST(ParseJson, ReadsWhatTheLibraryReadsInTheSameOrder) {
    const struct {
        const char *what;
        std::string text;
        std::string compact;
    } cases[] = {
        {"scalars", R"([null, true, false, -7, 18446744073709551615, 1.5, "t\u00e9xt"])",
         "[null,true,false,-7,18446744073709551615,1.5,\"t\xc3\xa9xt\"]"},
        {"key order kept", R"({ "z": 1, "a": {"y": [], "b": {}}, "m": [1, [2, {"c": 3}]] })",
         R"({"z":1,"a":{"y":[],"b":{}},"m":[1,[2,{"c":3}]]})"},
        {"a repeated key keeps its place and takes the last value", R"({"a":1,"b":2,"a":{"c":3}})",
         R"({"a":{"c":3},"b":2})"},
        {"a repeated key in a large object", objectOf(40, R"(,"k3":"again","k39":null)"),
         [] {
             // Assigning to a key that is already there keeps its place in an `ordered_json`,
             // which is the order a repeated key must end up in.
             Json expected = Json::parse(objectOf(40));
             expected["k3"] = "again";
             expected["k39"] = nullptr;
             return expected.dump();
         }()},
        {"a value alone", "  \"only\"  ", "\"only\""},
        {"not JSON: empty", "", "<none>"},
        {"not JSON: open object", R"({"a":1)", "<none>"},
        {"not JSON: trailing comma", "[1,]", "<none>"},
        {"not JSON: text after the value", R"({"a":1} x)", "<none>"},
        {"not JSON: bare word", "nul", "<none>"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(reread(c.text), c.compact) << c.what;
        const Json library = Json::parse(c.text, nullptr, false);
        EXPECT_EQ(reread(c.text), library.is_discarded() ? "<none>" : library.dump()) << c.what;
    }
}

TEST(ParseJson, LargeObjectsKeepEveryMemberInOrder) {
    const std::string text = objectOf(5000);
    const auto parsed = parseJson(text);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 5000u);
    int position = 0;
    for (const auto &[key, value] : parsed->items()) {
        EXPECT_EQ(key, std::string("k").append(std::to_string(position)));
        EXPECT_EQ(value, position);
        ++position;
    }
    EXPECT_EQ(parsed->dump(), text);
}

} // namespace
} // namespace velorin
