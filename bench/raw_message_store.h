#pragma once

#include <cstdint>
#include <string>

// The same rows written and read with the bare C library, compiled once
// against SQLCipher and once against the system's plain SQLite, as the
// anchors the message store is measured against.
namespace velorin::bench {

// The n-th message of a run: one of 100 chats, every 7th unread.
struct RawMessage {
    std::string id;
    std::string chatId;
    std::string sender;
    std::string text;
    std::int64_t timestamp = 0;
    bool isRead = false;
};
RawMessage rawMessage(std::int64_t n);

// Opens (creating) `file`, runs `setup` (key, pragmas, schema), inserts
// `batches` transactions of `batchSize` new rows with one prepared
// statement, as the store writes them (conflicts ignored), and answers the
// seconds the inserts took. Throws
// std::runtime_error with the library's message.
double insertInBatches(const std::string &file, const std::string &setup, int batches, int batchSize);

// The seconds one single-row transaction takes on average over `commits`.
double commitOneByOne(const std::string &file, const std::string &setup, int commits);

} // namespace velorin::bench
