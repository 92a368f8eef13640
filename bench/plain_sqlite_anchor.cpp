// The plain SQLite anchor of the message store benchmark, in a process of
// its own: the system's libsqlite3 and SQLCipher must never share one.
//
//   plain_sqlite_anchor insert <file> <batches> <batch size>
//   plain_sqlite_anchor commit <file> <commits>
//
// reads the setup statements (pragmas, schema) on its input and prints the
// seconds the inserts took (insert) or one commit took on average (commit).
#include "raw_message_store.h"

#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char **argv) {
    using namespace velorin::bench;
    const std::string setup((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    try {
        const std::string mode = argc > 2 ? argv[1] : "";
        if (mode == "insert" && argc == 5) {
            std::cout << insertInBatches(argv[2], setup, std::stoi(argv[3]), std::stoi(argv[4])) << '\n';
            return 0;
        }
        if (mode == "commit" && argc == 4) {
            std::cout << commitOneByOne(argv[2], setup, std::stoi(argv[3])) << '\n';
            return 0;
        }
        std::cerr << "usage: plain_sqlite_anchor insert <file> <batches> <batch size> | commit <file> <commits>\n";
    } catch (const std::exception &error) {
        std::cerr << error.what() << '\n';
    }
    return 1;
}
