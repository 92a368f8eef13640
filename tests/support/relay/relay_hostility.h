#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace velorin::test {

class RelayServer;

// What a hostile relay does besides its normal work, each act switched on by
// name: "--hostile <name>=<value>" of the test relay program, and the same
// settings in the whole-program checks. Each act is one entry of one table,
// so a new one is a new entry.
class RelayHostility {
public:
    struct Act {
        const char *name;
        const char *valueName;
        const char *description;
        // Switches the act on; false, with the reason in `error`, for a value
        // it cannot use.
        std::function<bool(RelayServer &relay, const QString &value, QString *error)> apply;
    };

    RelayHostility() = delete;

    static const std::vector<Act> &acts();
    // One "name=value" setting; false, with the reason, for an unknown name
    // or a value the act cannot use.
    static bool apply(RelayServer &relay, const QString &setting, QString *error);
    // One line per act, for the program's help.
    static QString help();
};

} // namespace velorin::test
