#include "infra/websocket/frame_decoder.h"

#include "models/format_exception.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velorin {
namespace {

const QString kHead = QStringLiteral(R"({"type":"batch","pad":")");
const QString kTail = QStringLiteral(R"("})");

// A JSON object text of exactly `length` characters.
QString objectOfLength(qsizetype length) {
    return kHead + QString(length - kHead.size() - kTail.size(), QLatin1Char('x')) + kTail;
}

TEST(FrameDecoder, OnlyTextsLongerThanTheLimitGoToTheBackground) {
    EXPECT_FALSE(FrameDecoder::decodesInBackground(objectOfLength(32768)));
    EXPECT_TRUE(FrameDecoder::decodesInBackground(objectOfLength(32769)));
    // Characters, not bytes: 20,000 two-byte letters stay in the foreground.
    EXPECT_FALSE(FrameDecoder::decodesInBackground(QString(20000, QChar(0x010D))));
}

TEST(FrameDecoder, BothPathsGiveTheSameValue) {
    for (qsizetype length : {qsizetype{32768}, qsizetype{32769}, qsizetype{100000}}) {
        const auto text = objectOfLength(length);
        const auto json = test::waitFor(FrameDecoder::decodeFrame(text));
        EXPECT_EQ(json["type"], "batch");
        EXPECT_EQ(json["pad"].get<std::string>().size(), static_cast<size_t>(length - kHead.size() - kTail.size()));
    }
}

TEST(FrameDecoder, TextThatIsNotJsonFailsOnEitherPath) {
    EXPECT_THROW(FrameDecoder::decode(QStringLiteral("{\"type\":")), FormatException);
    EXPECT_THROW(test::waitFor(FrameDecoder::decodeFrame(QString(40000, QLatin1Char('{')))), FormatException);
}

TEST(FrameDecoder, NestingBeyondTheLimitIsRefusedBeforeParsing) {
    auto nested = [](int depth) {
        return QStringLiteral(R"({"type":"sync-data","x":)") + QString(depth - 1, QLatin1Char('[')) +
               QString(depth - 1, QLatin1Char(']')) + QLatin1Char('}');
    };
    EXPECT_NO_THROW(FrameDecoder::decode(nested(FrameDecoder::kMaxNesting)));
    EXPECT_THROW(FrameDecoder::decode(nested(FrameDecoder::kMaxNesting + 1)), FormatException);
    // Brackets inside texts, escaped quotes included, are not nesting.
    const QString inText = QStringLiteral(R"({"type":"x","t":"\"[[[[)") + QString(500, QLatin1Char('[')) +
                           QStringLiteral(R"("})");
    EXPECT_NO_THROW(FrameDecoder::decode(inText));
    EXPECT_THROW(test::waitFor(FrameDecoder::decodeFrame(QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']')))),
                 FormatException);
}

// The scan must read the type exactly as the parse does, or a long frame
// could pass as another type, or a long frame of another type be refused.
TEST(FrameDecoder, TheTypeIsFoundAsTheParseReadsIt) {
    struct Case {
        const char *text;
        std::optional<const char *> type;
    };
    const Case cases[] = {
        {R"({"type":"call-ice"})", "call-ice"},
        {" \n{ \"type\" :\t\"call-ice\" }", "call-ice"},
        {R"({"a":{"type":"x"},"type":"call-ice","b":[1,{"type":"y"}]})", "call-ice"},
        {R"({"type":"call-ice","type":"message"})", "message"},
        {R"({"type":"call\u002dice"})", "call-ice"},
        {R"({"t\u0079pe":"call-ice"})", "call-ice"},
        {R"({"x":"\"type\":\"call-ice\"","type":"message"})", "message"},
        {R"({"x":"\\","type":"call-ice"})", "call-ice"},
        {R"({"typed":"call-ice"})", std::nullopt},
        {R"({"type":7})", std::nullopt},
        {R"({"type":"call-ice","type":null})", std::nullopt},
        {R"({"type":{"type":"call-ice"}})", std::nullopt},
        {R"({"type":["call-ice"]})", std::nullopt},
        {R"(["type","call-ice"])", std::nullopt},
        {R"("call-ice")", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto found = FrameDecoder::typeOf(QString::fromUtf8(c.text));
        EXPECT_EQ(found, c.type ? std::optional(QString::fromLatin1(*c.type)) : std::nullopt);
        // What the parse itself reads.
        const auto json = nlohmann::ordered_json::parse(c.text);
        const bool parsedType = json.is_object() && json.contains("type") && json["type"].is_string();
        EXPECT_EQ(found.has_value(), parsedType);
        if (parsedType && found) {
            EXPECT_EQ(found->toStdString(), json["type"].get<std::string>());
        }
    }
}

// A frame longer than its type takes is refused on the text alone, on either
// path: a broken text after its type shows that nothing was parsed.
TEST(FrameDecoder, AFrameLongerThanItsTypeTakesIsRefusedBeforeParsing) {
    const FrameDecoder::LengthBounds bounds{{QStringLiteral("call-ice"), 1000}};
    const auto frameOf = [](const QString &head, qsizetype length) {
        const QString tail = QStringLiteral("\"}");
        return head + QString(length - head.size() - tail.size(), QLatin1Char('c')) + tail;
    };
    const QString ice = QStringLiteral(R"({"type":"call-ice","candidate":")");
    EXPECT_NO_THROW(FrameDecoder::decode(frameOf(ice, 1000), bounds));
    EXPECT_THROW(FrameDecoder::decode(frameOf(ice, 1001), bounds), FormatException);
    const QString escaped = QStringLiteral(R"({"type":"call\u002dice","candidate":")");
    EXPECT_THROW(FrameDecoder::decode(frameOf(escaped, 1001), bounds), FormatException);
    // Other types take what the connection takes.
    EXPECT_NO_THROW(test::waitFor(FrameDecoder::decodeFrame(frameOf(QStringLiteral(R"({"type":"message","text":")"), 200000), bounds)));

    const QString broken = ice + QString(8 * 1024 * 1024, QLatin1Char('c'));
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        try {
            if (background) {
                test::waitFor(FrameDecoder::decodeFrame(broken, bounds));
            } else {
                FrameDecoder::decode(broken, bounds);
            }
            ADD_FAILURE() << "the frame was taken";
        } catch (const FormatException &failure) {
            EXPECT_EQ(failure.message(),
                      QStringLiteral("A \"call-ice\" frame of %1 characters is longer than its type takes.").arg(broken.size()));
        }
    }
}

} // namespace
} // namespace velorin
