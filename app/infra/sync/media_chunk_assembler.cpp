/*
 * Gathers the text pieces of sealed media, in whatever order they come, into one buffer per cache
 * key. A piece is taken only while its key names a slot the caller allows, and the pieces go back
 * with that slot, still sealed, once no place is empty. One character total spans all buffers, so
 * any change to a buffer must adjust it too.
 */
#include "infra/sync/media_chunk_assembler.h"

#include "core/utils/media_optimizer.h"

#include <algorithm>

namespace velorin {

namespace {

// AES-GCM adds a 12-byte nonce and a 16-byte tag to the file.
constexpr qint64 kSealingOverhead = 28;

// Padded base64 turns each started group of 3 bytes into 4 characters: 28 bytes make 10 groups, so
// 40 characters.
constexpr qint64 base64Length(qint64 bytes) {
    return 4 * ((bytes + 2) / 3);
}

} // namespace

MediaChunkAssembler::Limits MediaChunkAssembler::Limits::forLargestMedia() {
    constexpr qint64 largestText = base64Length(MediaOptimizer::kMaxMediaBytes + kSealingOverhead);
    constexpr qint64 chunks = (largestText + MediaSyncHandler::kChunkChars - 1) / MediaSyncHandler::kChunkChars;
    return Limits{int(chunks), largestText};
}

MediaChunkAssembler::MediaChunkAssembler() : MediaChunkAssembler(Limits::forLargestMedia()) {}

MediaChunkAssembler::MediaChunkAssembler(Limits limits) : m_limits(limits) {}

std::optional<MediaChunkAssembler::Completed> MediaChunkAssembler::add(const Chunk &chunk,
                                                                       const QList<MediaSlot> &allowed) {
    if (chunk.messageId.isEmpty() || chunk.total < 1 || chunk.total > m_limits.maxChunks || chunk.index < 0 ||
        chunk.index >= chunk.total || chunk.data.size() > MediaSyncHandler::kChunkChars)
        return std::nullopt;
    const QString cacheKey = chunk.cacheKey && !chunk.cacheKey->isEmpty()
                                 ? *chunk.cacheKey
                                 : MediaSyncHandler::legacyCacheKey(chunk.messageId, chunk.kind);
    const auto slot = std::find_if(allowed.begin(), allowed.end(),
                                   [&](const MediaSlot &candidate) { return candidate.cacheKey == cacheKey; });
    if (slot == allowed.end()) return std::nullopt;

    auto it = m_buffers.find(cacheKey);
    // Pieces of a different split cannot be joined, so a changed total discards the old ones and
    // starts afresh.
    if (it != m_buffers.end() && it->second.chunks.size() != chunk.total) {
        drop(cacheKey);
        it = m_buffers.end();
    }
    if (it == m_buffers.end()) {
        Buffer fresh;
        fresh.chunks = QStringList(qsizetype(chunk.total), QString());
        it = m_buffers.emplace(cacheKey, std::move(fresh)).first;
    }
    Buffer &buffer = it->second;
    QString &place = buffer.chunks[qsizetype(chunk.index)];
    // A repeated index replaces its piece, so only the difference counts: 100 characters over an
    // earlier 80 add 20, and a shorter piece gives a negative growth.
    const qint64 growth = chunk.data.size() - place.size();
    if (m_bufferedChars + growth > m_limits.maxBufferedChars) return std::nullopt;
    place = chunk.data;
    buffer.chars += growth;
    m_bufferedChars += growth;

    const bool complete =
        std::none_of(buffer.chunks.begin(), buffer.chunks.end(), [](const QString &piece) { return piece.isEmpty(); });
    if (!complete) return std::nullopt;
    Completed done{*slot, std::move(buffer.chunks)};
    // Must come before the erase, which destroys the entry `buffer` refers to.
    m_bufferedChars -= buffer.chars;
    m_buffers.erase(it);
    return done;
}

void MediaChunkAssembler::drop(const QString &cacheKey) {
    const auto it = m_buffers.find(cacheKey);
    if (it == m_buffers.end()) return;
    m_bufferedChars -= it->second.chars;
    m_buffers.erase(it);
}

void MediaChunkAssembler::clear() {
    m_buffers.clear();
    m_bufferedChars = 0;
}

} // namespace velorin
