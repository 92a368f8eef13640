/*
 * Pins how a message's media columns become cache slots and how the pieces of one file are put
 * together again. The slot tests turn message rows into keys, extensions and kinds, and the size
 * tests fix the piece length and the bounds that follow from it. The assembler tests pass chunks
 * one at a time to add, along with the slots the message may fill. It yields nothing until the
 * last missing piece arrives, then hands back the slot and its pieces in index order. The
 * fixture's small limits let a few characters reach the bound.
 */
#include "infra/sync/media_chunk_assembler.h"
#include "infra/sync/media_sync_handler.h"

#include "data/local/tables/message_table.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

MediaSlot slot(const char *key, const char *ext, const char *kind) {
    return {QString::fromLatin1(key), QString::fromLatin1(ext), QString::fromLatin1(kind)};
}

// Sets nothing but the id itself, so each case shows exactly the columns its slots come from.
MessageEntry withMedia(std::function<void(MessageEntry &)> fill) {
    MessageEntry row;
    row.id = QStringLiteral("m");
    fill(row);
    return row;
}

// Images and videos carry a number in their key, while a lone GIF keeps the bare message id and
// two GIFs become g0 and g1. Empty parts are skipped before numbering, so "a,,b" gives m::0 and
// m::1 without a gap. Audio and file both use the bare id and differ in extension and kind.
TEST(MediaSyncHandlerTest, TheSlotsOfAMessageInTheirOrder) {
    struct Case {
        const char *name;
        MessageEntry row;
        QList<MediaSlot> slots;
    };
    const Case cases[] = {
        {"two images, a video and a GIF",
         withMedia([](MessageEntry &r) {
             r.imageUrl = QStringLiteral("a, b");
             r.videoUrl = QStringLiteral("v");
             r.gifUrl = QStringLiteral("g");
         }),
         {slot("m::0", "jpg", "img"), slot("m::1", "jpg", "img"), slot("m::v0", "mp4", "vid"),
          slot("m", "gif", "gif")}},
        {"two GIFs",
         withMedia([](MessageEntry &r) { r.gifUrl = QStringLiteral("g1,g2"); }),
         {slot("m::g0", "gif", "gif"), slot("m::g1", "gif", "gif")}},
        {"an empty part between commas",
         withMedia([](MessageEntry &r) { r.imageUrl = QStringLiteral("a,,b"); }),
         {slot("m::0", "jpg", "img"), slot("m::1", "jpg", "img")}},
        {"audio and a file named with several points",
         withMedia([](MessageEntry &r) {
             r.audioUrl = QStringLiteral("a");
             r.fileUrl = QStringLiteral("f");
             // The text after the last point counts, so this gives pdf and not final.pdf.
             r.fileName = QStringLiteral("report.final.pdf");
         }),
         {slot("m", "m4a", "aud"), slot("m", "pdf", "file")}},
        {"a file name without a point",
         withMedia([](MessageEntry &r) {
             r.fileUrl = QStringLiteral("f");
             r.fileName = QStringLiteral("README");
         }),
         {slot("m", "bin", "file")}},
        {"an extension that names a stream or a folder",
         withMedia([](MessageEntry &r) {
             r.fileUrl = QStringLiteral("f");
             // After the point stands exe:ads. The extension becomes part of a file name in the
             // cache, so one with a colon is replaced by bin.
             r.fileName = QStringLiteral("evil.exe:ads");
         }),
         {slot("m", "bin", "file")}},
        {"a traversal in the name",
         withMedia([](MessageEntry &r) {
             r.fileUrl = QStringLiteral("f");
             // The last point is followed by /etc, and the separator likewise leads to bin.
             r.fileName = QStringLiteral("x./../../etc");
         }),
         {slot("m", "bin", "file")}},
        {"empty audio and file columns",
         withMedia([](MessageEntry &r) {
             r.audioUrl = QString();
             r.fileUrl = QString();
         }),
         {}},
    };
    for (const auto &c : cases) EXPECT_EQ(MediaSyncHandler::slotsFor(c.row), c.slots) << c.name;
}

TEST(MediaSyncHandlerTest, AFileTravelsInPiecesOfAQuarterMillionCharacters) {
    // 600,000 is twice 262,144 plus 75,712, so the last piece is short and nothing is padded.
    const QStringList chunks = MediaSyncHandler::chunksOf(QString(600'000, QLatin1Char('A')));
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[0].size(), 262'144);
    EXPECT_EQ(chunks[1].size(), 262'144);
    EXPECT_EQ(chunks[2].size(), 75'712);
    // This key is made from the message id and the kind alone, so for images and videos it can
    // name just the first one.
    EXPECT_EQ(MediaSyncHandler::legacyCacheKey(QStringLiteral("m"), QStringLiteral("img")), QStringLiteral("m::0"));
    EXPECT_EQ(MediaSyncHandler::legacyCacheKey(QStringLiteral("m"), QStringLiteral("vid")), QStringLiteral("m::v0"));
    EXPECT_EQ(MediaSyncHandler::legacyCacheKey(QStringLiteral("m"), QStringLiteral("aud")), QStringLiteral("m"));
}

TEST(MediaChunkLimitsTest, TheBoundsFollowFromTheLargestMedia) {
    const auto limits = MediaChunkAssembler::Limits::forLargestMedia();
    // 75 MiB and 28 bytes of nonce and tag are 104,857,640 base64 characters.
    EXPECT_EQ(limits.maxBufferedChars, 104'857'640);
    // 104,857,640 divided by 262,144 is 400 with 40 characters left over, and that rest needs a
    // piece of its own.
    EXPECT_EQ(limits.maxChunks, 401);
}

class MediaChunkAssemblerTest : public ::testing::Test {
protected:
    using Chunk = MediaChunkAssembler::Chunk;

    // A null key leaves cacheKey unset, which is how a chunk that names no slot is made.
    static Chunk chunk(const char *key, qint64 index, qint64 total, QString data = QStringLiteral("x")) {
        Chunk c;
        c.messageId = QStringLiteral("m");
        if (key) c.cacheKey = QString::fromLatin1(key);
        c.index = index;
        c.total = total;
        c.data = std::move(data);
        return c;
    }

    const QList<MediaSlot> allowed{slot("m::0", "jpg", "img"), slot("m::1", "jpg", "img"), slot("m", "pdf", "file")};
    // At most 4 pieces for an item and 12 characters held over all items together.
    MediaChunkAssembler assembler{MediaChunkAssembler::Limits{4, 12}};
};

TEST_F(MediaChunkAssemblerTest, ChunksInAnyOrderMakeOneItemWithTheSlotsExtension) {
    // The last index comes first, so the order of the result must come from the index and not from
    // arrival.
    EXPECT_FALSE(assembler.add(chunk("m::1", 2, 3, QStringLiteral("c")), allowed));
    EXPECT_FALSE(assembler.add(chunk("m::1", 0, 3, QStringLiteral("a")), allowed));
    auto last = chunk("m::1", 1, 3, QStringLiteral("b"));
    const auto done = assembler.add(last, allowed);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->slot, slot("m::1", "jpg", "img"));
    EXPECT_EQ(done->chunks, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(assembler.bufferedChars(), 0);
}

TEST_F(MediaChunkAssemblerTest, ANewTotalStartsAgainAndAnIndexBeyondTheTotalWaits) {
    EXPECT_FALSE(assembler.add(chunk("m::0", 0, 2, QStringLiteral("old")), allowed));
    EXPECT_FALSE(assembler.add(chunk("m::0", 0, 3, QStringLiteral("a")), allowed));
    // Indexes run from 0 to 2 here. After this and the next chunk three pieces have come, yet the
    // item is not complete: it needs index 2 itself, and "z" never shows in the result.
    EXPECT_FALSE(assembler.add(chunk("m::0", 3, 3, QStringLiteral("z")), allowed));
    EXPECT_FALSE(assembler.add(chunk("m::0", 1, 3, QStringLiteral("b")), allowed));
    const auto done = assembler.add(chunk("m::0", 2, 3, QStringLiteral("c")), allowed);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->chunks.join(QString()), QStringLiteral("abc"));
}

TEST_F(MediaChunkAssemblerTest, AChunkWithoutACacheKeyFillsTheFirstImage) {
    auto legacy = chunk(nullptr, 0, 1);
    // Without a key the kind picks the slot, giving the same m::0 that legacyCacheKey builds for
    // "img".
    legacy.kind = QStringLiteral("img");
    const auto done = assembler.add(legacy, allowed);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->slot.cacheKey, QStringLiteral("m::0"));
}

TEST_F(MediaChunkAssemblerTest, HostileChunksAreDroppedWithoutHoldingAnything) {
    struct Case {
        const char *name;
        Chunk chunk;
    };
    auto noMessage = chunk("m::0", 0, 1);
    noMessage.messageId.clear();
    const Case cases[] = {
        {"a total beyond the largest media", chunk("m::0", 0, 2147483647)},
        {"a negative index", chunk("m::0", -1, 1)},
        {"no total", chunk("m::0", 0, 0)},
        {"more than one frame piece",
         chunk("m::0", 0, 2, QString(MediaSyncHandler::kChunkChars + 1, QLatin1Char('A')))},
        {"a key that leaves the cache", chunk("../../etc/passwd", 0, 1)},
        {"another message's slot", chunk("other::0", 0, 1)},
        {"no message", noMessage},
    };
    // The bounds of the largest media, so that only the rule under test refuses.
    MediaChunkAssembler full;
    // One assembler serves all cases, so a piece kept by mistake would also show in the cases
    // after it.
    for (const auto &c : cases) {
        EXPECT_FALSE(full.add(c.chunk, allowed)) << c.name;
        EXPECT_EQ(full.bufferedChars(), 0) << c.name;
    }
}

TEST_F(MediaChunkAssemblerTest, WhatIsBufferedStaysWithinItsBound) {
    // Six and six characters fill the bound of 12 exactly, which is still accepted; a thirteenth
    // is refused.
    EXPECT_FALSE(assembler.add(chunk("m::0", 0, 2, QStringLiteral("aaaaaa")), allowed));
    EXPECT_FALSE(assembler.add(chunk("m::1", 0, 2, QStringLiteral("bbbbbb")), allowed));
    EXPECT_EQ(assembler.bufferedChars(), 12);
    EXPECT_FALSE(assembler.add(chunk("m", 0, 2, QStringLiteral("c")), allowed)) << "over the bound";
    EXPECT_EQ(assembler.bufferedChars(), 12);
    // Finishing an item frees its room.
    EXPECT_FALSE(assembler.add(chunk("m::0", 1, 2, QStringLiteral("a")), allowed)) << "still over the bound";
    assembler.clear();
    EXPECT_EQ(assembler.bufferedChars(), 0);
    ASSERT_FALSE(assembler.add(chunk("m::0", 0, 2, QStringLiteral("aaaaaa")), allowed));
    EXPECT_TRUE(assembler.add(chunk("m::0", 1, 2, QStringLiteral("a")), allowed));
    EXPECT_EQ(assembler.bufferedChars(), 0);
}

} // namespace
} // namespace velorin
