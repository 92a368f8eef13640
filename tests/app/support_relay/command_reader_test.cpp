/*
 * Checks how a stream of bytes is cut into commands, first on JsonObjectStream alone and then
 * through a CommandReader on a real pipe. The stream gets its input in pieces and hands back the
 * commands each piece completes, keeping the unfinished rest for the next call. The reader runs a
 * callback for each command, in the order written.
 */
#include "support/device/command_reader.h"
#include "support/device/json_object_stream.h"
#include "support/wait_for.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace velorin::test {
namespace {

// Readable in a failure's message.
std::vector<std::string> texts(const QList<QByteArray> &pieces) {
    std::vector<std::string> all;
    for (const auto &piece : pieces) all.push_back(piece.toStdString());
    return all;
}

TEST(JsonObjectStreamTest, EachObjectIsOneCommandWhateverThePiecesItCameIn) {
    // `pieces` are fed one after the other and `commands` is all that must come out of them
    // together. A stray line that is no object still comes out as a command, while blank lines
    // yield nothing.
    const struct {
        const char *what;
        QList<QByteArray> pieces;
        QList<QByteArray> commands;
    } cases[] = {
        {"one a line", {"{\"do\":\"a\"}\n{\"do\":\"b\"}\n"}, {"{\"do\":\"a\"}", "{\"do\":\"b\"}"}},
        {"written without a line ending, then another",
         {"{\"do\":\"a\"}", "{\"do\":\"b\"}\n"},
         {"{\"do\":\"a\"}", "{\"do\":\"b\"}"}},
        {"two in one write with no line between", {"{\"do\":\"a\"}{\"do\":\"b\"}"}, {"{\"do\":\"a\"}", "{\"do\":\"b\"}"}},
        {"one in three pieces",
         {"{\"do\":\"se", "nd\",\"to\":{\"x\":[1,", "2]}}"},
         {"{\"do\":\"send\",\"to\":{\"x\":[1,2]}}"}},
        {"one over several lines", {"{\n  \"do\": \"a\"\n}\n"}, {"{\n  \"do\": \"a\"\n}"}},
        {"braces and quotes inside a text",
         {R"({"text":"}{ \"quoted\" \\"})", "\n"},
         {R"({"text":"}{ \"quoted\" \\"})"}},
        {"a character split between pieces", {"{\"text\":\"\xC5", "\xA1\"}"}, {"{\"text\":\"\xC5\xA1\"}"}},
        {"a stray line, then an object", {"hello there\n{\"do\":\"a\"}"}, {"hello there", "{\"do\":\"a\"}"}},
        {"blank lines only", {"\n\n  \n"}, {}},
    };
    for (const auto &input : cases) {
        SCOPED_TRACE(input.what);
        // A new stream for each case, since a stream keeps unfinished bytes between calls to take.
        JsonObjectStream stream;
        QList<QByteArray> commands;
        for (const auto &piece : input.pieces) commands += stream.take(piece);
        EXPECT_EQ(texts(commands), texts(input.commands));
    }
}

TEST(JsonObjectStreamTest, AnObjectIsHandedOnWhenItsLastBraceComesNotAtTheLineEnd) {
    JsonObjectStream stream;
    // The object still lacks its brace, so nothing comes out; the next piece, a lone brace with no
    // line ending, completes it.
    EXPECT_EQ(texts(stream.take("{\"do\":\"a\"")), std::vector<std::string>());
    EXPECT_EQ(texts(stream.take("}")), std::vector<std::string>({"{\"do\":\"a\"}"}));
}

TEST(CommandReaderTest, CommandsWrittenToAPipeRunInTheOrderWrittenEachOnceComplete) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    QStringList ran;
    {
        // The reader lives in this inner block so that it is gone before the descriptor it reads
        // from is closed below.
        CommandReader reader(ends[0], [&](const QString &command) { ran.append(command); });
        const QByteArray first = R"({"do":"send","text":"Ahoj"})";
        const QByteArray second = R"({"do":"typing"})" "\n";
        ASSERT_EQ(::write(ends[1], first.constData(), static_cast<size_t>(first.size())), first.size());
        // The second command is not written until the first has run, which shows that neither a
        // line ending nor further bytes were needed to start it.
        ASSERT_TRUE(waitUntil([&] { return ran.size() == 1; })) << "a command without a line ending waited";
        ASSERT_EQ(::write(ends[1], second.constData(), static_cast<size_t>(second.size())), second.size());
        ASSERT_TRUE(waitUntil([&] { return ran.size() == 2; }));
        EXPECT_EQ(ran, QStringList({QStringLiteral(R"({"do":"send","text":"Ahoj"})"),
                                    QStringLiteral(R"({"do":"typing"})")}));
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

} // namespace
} // namespace velorin::test
