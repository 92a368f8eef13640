// The plain SQLite anchor of the message store benchmark, in a process of
// its own: the system's libsqlite3 and SQLCipher must never share one.
//
//   plain_sqlite_anchor insert <checkpoint log bytes> <file> <batches> <batch size>
//   plain_sqlite_anchor commit <checkpoint log bytes> <file> <commits>
//
// reads the setup statements (pragmas, schema) on its input and prints the
// seconds the inserts took (insert) or one commit took on average (commit).
// A checkpoint interval of 0 bytes leaves the library's own.
#include "raw_message_store.h"

#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char **argv) {
    using namespace velorin::bench;
    AnchorSetup setup;
    setup.statements.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    try {
        const std::string mode = argc > 3 ? argv[1] : "";
        if (!mode.empty()) setup.checkpointLogBytes = std::stoll(argv[2]);
        if (mode == "insert" && argc == 6) {
            std::cout << insertInBatches(argv[3], setup, std::stoi(argv[4]), std::stoi(argv[5])) << '\n';
            return 0;
        }
        if (mode == "commit" && argc == 5) {
            std::cout << commitOneByOne(argv[3], setup, std::stoi(argv[4])) << '\n';
            return 0;
        }
        std::cerr << "usage: plain_sqlite_anchor insert <checkpoint log bytes> <file> <batches> <batch size> | "
                     "commit <checkpoint log bytes> <file> <commits>\n";
    } catch (const std::exception &error) {
        std::cerr << error.what() << '\n';
    }
    return 1;
}
