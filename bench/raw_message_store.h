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

// What an anchor takes over from the store: the statements it runs after
// opening (key, pragmas, schema) and the size of log at which it copies the
// log into the file, in bytes, since the anchors' pages differ in size.
struct AnchorSetup {
    std::string statements;
    std::int64_t checkpointLogBytes = 0; // 0: the library's own interval
};

// Opens (creating) `file`, applies `setup`, inserts
// `batches` transactions of `batchSize` new rows with one prepared
// statement, as the store writes them (conflicts ignored), and answers the
// seconds the inserts took. Throws
// std::runtime_error with the library's message.
double insertInBatches(const std::string &file, const AnchorSetup &setup, int batches, int batchSize);

// The seconds one single-row transaction takes on average over `commits`.
double commitOneByOne(const std::string &file, const AnchorSetup &setup, int commits);

} // namespace velorin::bench
