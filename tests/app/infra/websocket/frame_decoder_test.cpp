#include "infra/websocket/frame_decoder.h"

#include "models/format_exception.h"
#include "support/wait_for.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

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
        // A carriage return is white space wherever the parse takes white space.
        {"{\"type\":\r\"call-ice\"}", "call-ice"},
        {"\r\n{\r\"type\"\r\n:\r\n\"call-ice\"\r}\r", "call-ice"},
        {"{\"type\":\"message\",\r\"type\"\r:\r\"call-ice\"}", "call-ice"},
        {"{\"type\":\"call-ice\",\"type\":\r7}", std::nullopt},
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

// Frames built at random from the pieces where a scan by hand could part from
// the parse: byte-order marks and white space (carriage returns among it)
// before, between and after the tokens, escapes in keys and texts, brackets
// inside texts, repeated keys, values of every kind and nesting around the
// limit. Wherever the parse takes the text, the scan finds the type the parse
// reads, and the nesting is refused exactly when it passes the limit.
class RandomFrames {
public:
    explicit RandomFrames(quint32 seed) : m_random(seed) {}

    QString next() {
        static const char16_t *const kBefore[] = {u"", u"\uFEFF", u"\uFEFF\uFEFF", u" ", u" \uFEFF", u"\r\n",
                                                  u"\uFEFF\r\n", u"\uFEFF \t"};
        static const char16_t *const kAfter[] = {u"", u" ", u"\r\n", u"\r", u"x", u"}", u"\uFEFF"};
        QString text = pick(kBefore);
        const int shape = int(m_random.bounded(20));
        if (shape == 0) text += array(0);
        else if (shape == 1) text += scalar();
        else text += object(0);
        return text + pick(kAfter);
    }

private:
    template <std::size_t N>
    QString pick(const char16_t *const (&from)[N]) {
        return QString::fromUtf16(from[m_random.bounded(quint32(N))]);
    }

    QString space() {
        static const char16_t *const kSpace[] = {u"", u"", u"", u" ", u"\t", u"\n", u"\r", u"\r\n", u" \r "};
        return pick(kSpace);
    }

    QString key() {
        static const char16_t *const kKeys[] = {u"\"type\"", u"\"type\"", u"\"t\\u0079pe\"", u"\"\\u0074ype\"",
                                                u"\"typ\"",  u"\"types\"", u"\"x\"",         u"\"a\\\"b\"",
                                                u"\"\\\\\"", u"\"t\u00FDpe\"", u"\"Type\""};
        return pick(kKeys);
    }

    QString scalar() {
        static const char16_t *const kScalars[] = {
            u"\"call-ice\"", u"\"call\\u002dice\"", u"\"message\"", u"\"\"",      u"\"a\\\"}b\"",
            u"\"\\\\\"",   u"\"[{\"",             u"\"\U0001F600\"", u"\"\\ud83d\\ude00\"", u"7",
            u"-1.5e3",       u"true",               u"null",         u"\"\\\"type\\\":\\\"x\\\"\""};
        return pick(kScalars);
    }

    QString value(int depth) {
        const quint32 kind = m_random.bounded(depth < 4 ? 10u : 8u);
        if (kind == 8) return object(depth + 1);
        if (kind == 9) return m_random.bounded(4) == 0 ? deep() : array(depth + 1);
        return scalar();
    }

    // Brackets around a scalar, as deep as the limit and a little beyond.
    QString deep() {
        const int levels = 55 + int(m_random.bounded(20));
        return QString(levels, QLatin1Char('[')) + space() + scalar() + space() + QString(levels, QLatin1Char(']'));
    }

    QString array(int depth) {
        QString text = QStringLiteral("[");
        const int items = int(m_random.bounded(4));
        for (int i = 0; i < items; ++i) text += (i ? QStringLiteral(",") : QString()) + space() + value(depth) + space();
        return text + space() + QStringLiteral("]");
    }

    QString object(int depth) {
        QString text = QStringLiteral("{");
        const int members = int(m_random.bounded(5));
        for (int i = 0; i < members; ++i)
            text += (i ? QStringLiteral(",") : QString()) + space() + key() + space() + QStringLiteral(":") + space() +
                    value(depth) + space();
        return text + space() + QStringLiteral("}");
    }

    QRandomGenerator m_random;
};

// How deep the parse itself goes into arrays and objects while it reads a
// text, values later replaced by a repeated key among them.
class NestingOfTheParse : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    static int of(const std::string &text) {
        NestingOfTheParse counter;
        nlohmann::ordered_json::sax_parse(text, &counter);
        return counter.m_deepest;
    }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t &) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    bool enter() {
        m_deepest = std::max(m_deepest, ++m_depth);
        return true;
    }
    bool leave() {
        --m_depth;
        return true;
    }

    int m_depth = 0;
    int m_deepest = 0;
};

TEST(FrameDecoder, TheScanReadsEveryFrameTheParseTakesAsTheParseDoes) {
    RandomFrames frames(20240611);
    int typed = 0;
    int tooDeep = 0;
    int marked = 0;
    for (int n = 0; n < 30000; ++n) {
        const QString text = frames.next();
        const auto json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
        if (json.is_discarded()) continue;
        SCOPED_TRACE(text.toStdString());
        std::optional<std::string> type;
        if (json.is_object() && json.contains("type") && json["type"].is_string()) {
            type = json["type"].get<std::string>();
            ++typed;
        }
        if (text.startsWith(QChar(0xFEFF))) ++marked;
        const auto found = FrameDecoder::typeOf(text);
        ASSERT_EQ(found ? std::optional(found->toStdString()) : std::nullopt, type);
        const bool deeper = NestingOfTheParse::of(text.toStdString()) > FrameDecoder::kMaxNesting;
        tooDeep += deeper;
        if (deeper) {
            ASSERT_THROW(FrameDecoder::decode(text), FormatException);
        } else {
            ASSERT_EQ(FrameDecoder::decode(text), json);
        }
    }
    // Every kind of frame came up often enough to count.
    EXPECT_GT(typed, 3000);
    EXPECT_GT(tooDeep, 300);
    EXPECT_GT(marked, 1000);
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
