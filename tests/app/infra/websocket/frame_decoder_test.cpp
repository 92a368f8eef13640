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

} // namespace
} // namespace velorin
