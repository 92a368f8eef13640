/*
 * Checks the JSON forms of `EventData` and `LocationData` in both directions. Writing is compared
 * byte for byte, so key order and number format are fixed, while reading accepts looser input such
 * as numbers for texts. Bad dates raise a `FormatException`, whereas unusable coordinates turn
 * into 0. Both types are also checked for equality, hashing and a round trip through their own
 * JSON.
 */
#include "models/event_data.h"
#include "models/format_exception.h"
#include "models/location_data.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorin {
namespace {

using Json = nlohmann::ordered_json;

QString s(const char *text) {
    return QString::fromUtf8(text);
}

// Dates are built in local time because equality takes the time spec into account and `fromJson`
// returns local dates.
QDateTime localAt(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

TEST(EventData, WritesItsJsonByteForByte) {
    const EventData event{s("Grilovačka, \"u nás\""), {localAt(1700000000000), localAt(-86400000)}};
    EXPECT_EQ(event.toJson().dump(), R"({"title":"Grilovačka, \"u nás\"","dates":[1700000000000,-86400000]})");
    EXPECT_EQ(EventData{}.toJson().dump(), R"({"title":"","dates":[]})");
}

TEST(EventData, ReadsDatesAsLocalMilliseconds) {
    // The number 7 becomes the title "7", and fractions of a millisecond are dropped, so -1.9
    // gives -1 and not -2.
    const auto event = EventData::fromJson(Json::parse(R"({"title":7,"dates":[1700000000000.9,-1.9,5]})"));
    EXPECT_EQ(event.title, s("7"));
    ASSERT_EQ(event.dates.size(), 3);
    EXPECT_EQ(event.dates[0].toMSecsSinceEpoch(), 1700000000000);
    EXPECT_EQ(event.dates[1].toMSecsSinceEpoch(), -1) << "cut toward zero";
    EXPECT_EQ(event.dates[2].toMSecsSinceEpoch(), 5);
    EXPECT_EQ(event.dates[0].timeSpec(), Qt::LocalTime);

    EXPECT_EQ(EventData::fromJson(Json::object()), EventData{});
    // The furthest dates accepted on either side; one millisecond more is refused in the next
    // test.
    const auto edges = EventData::fromJson(Json::parse(R"({"dates":[8640000000000000,-8640000000000000]})"));
    EXPECT_EQ(edges.dates.size(), 2);
}

TEST(EventData, RefusesWhatIsNoListOfDates) {
    // Texts and nulls are refused even if the text holds digits. The numbers all lie beyond
    // 8640000000000000 on one side or the other, whether written as integers or as reals such as
    // 9.0e15.
    const char *cases[] = {
        R"({"dates":5})",
        R"({"dates":["1700000000000"]})",
        R"({"dates":[null]})",
        R"({"dates":[8640000000000001]})",
        R"({"dates":[-8640000000000001]})",
        R"({"dates":[9.0e15]})",
        R"({"dates":[18446744073709551615]})",
        R"({"dates":[1e300]})",
    };
    for (const char *text : cases) EXPECT_THROW(EventData::fromJson(Json::parse(text)), FormatException) << text;
}

TEST(EventData, EqualityTellsLocalFromUtc) {
    const EventData local{s("x"), {localAt(1700000000000)}};
    EventData utc = local;
    // The instant stays the same and only the time spec changes, which is enough to make the
    // events differ.
    utc.dates[0] = utc.dates[0].toUTC();
    EXPECT_NE(local, utc);
    EXPECT_EQ(local, (EventData{s("x"), {localAt(1700000000000)}}));
    EXPECT_EQ(qHash(local), qHash(EventData{s("x"), {localAt(1700000000000)}}));
    EXPECT_EQ(EventData::fromJson(Json::parse(local.toJson().dump())), local);
}

TEST(LocationData, WritesItsJsonByteForByte) {
    // Without an address the "addr" key is left out, not written as null, and a whole coordinate
    // keeps its ".0".
    EXPECT_EQ((LocationData{50.08, 14.0, std::nullopt}).toJson().dump(), R"({"lat":50.08,"lng":14.0})");
    EXPECT_EQ((LocationData{-33.5, 151.25, s("Praha 1, \"Staré Město\"")}).toJson().dump(),
              R"({"lat":-33.5,"lng":151.25,"addr":"Praha 1, \"Staré Město\""})");
}

TEST(LocationData, ReadsTolerantly) {
    // The short key is tried first, and the long one only when the short one is null or missing.
    // So `true` under "lat" gives 0 although "latitude" holds 50, while a null "lat" does let the
    // 50 through. Texts are read as numbers with spaces around them allowed, and what cannot be
    // read gives 0.
    const struct {
        const char *json;
        double lat;
        double lng;
        std::optional<QString> addr;
    } cases[] = {
        {R"({"latitude":"50.08","longitude":14.42})", 50.08, 14.42, std::nullopt},
        {R"({"lat":true,"latitude":50,"lng":" 14.5 "})", 0, 14.5, std::nullopt},
        {R"({"lat":null,"latitude":50,"lng":"abc"})", 50, 0, std::nullopt},
        {R"({"lat":1,"lng":2,"addr":null,"address":"Brno"})", 1, 2, s("Brno")},
        {R"({"lat":1,"lng":2,"addr":"Praha","address":"Brno"})", 1, 2, s("Praha")},
        {R"({"lat":[1],"addr":12})", 0, 0, s("12")},
        {R"({})", 0, 0, std::nullopt},
        // Too small for a real: as near to 0 as a real gets, as a JSON number of that size reads.
        {R"({"lat":"1e-400","lng":"-1e-400"})", 0, 0, std::nullopt},
        {R"({"lat":1e-400,"longitude":"2e-324"})", 0, 0, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto location = LocationData::fromJson(Json::parse(c.json));
        EXPECT_EQ(location.lat, c.lat) << c.json;
        EXPECT_EQ(location.lng, c.lng) << c.json;
        EXPECT_EQ(location.addr, c.addr) << c.json;
    }
}

TEST(LocationData, ComparesAsNumbers) {
    const LocationData a{50.08, 14.42, s("Praha")};
    EXPECT_EQ(a, (LocationData{50.08, 14.42, s("Praha")}));
    EXPECT_EQ(qHash(a), qHash(LocationData{50.08, 14.42, s("Praha")}));
    EXPECT_NE(a, (LocationData{50.08, 14.42, std::nullopt}));
    const LocationData nan{std::numeric_limits<double>::quiet_NaN(), 0, std::nullopt};
    // Coordinates compare as doubles do, so a location holding a NaN is not even equal to itself.
    EXPECT_FALSE(nan == nan);
    EXPECT_EQ(LocationData::fromJson(Json::parse(a.toJson().dump())), a);
}

} // namespace
} // namespace velorin
