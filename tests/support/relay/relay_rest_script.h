#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace velorin::test {

// How the relay answers a REST call in place of its normal answer.
enum class RelayRestAnswer {
    // The normal answer, after a delay.
    Delay,
    // The normal body with status 201.
    Created,
    ServerError,
    // Status 200 with an empty body.
    EmptyOk,
    NotFound,
    // The connection is cut without an answer.
    DropConnection,
    // Status 200 with the rule's body.
    Body,
    // Status 302 to the address in the rule's body.
    Redirect,
    // Status 200 and a body that never ends: bytes follow as fast as the
    // client takes them, with no length announced, until it lets go.
    Endless,
    // The same in chunks of the chunked transfer coding, as a server that
    // streams its answer sends it.
    EndlessChunked,
    // Status 200 announcing 98 bytes more than the rule's body, which
    // follows; then the connection ends in order (closed) or is reset.
    CutClosed,
    CutReset,
};

// The test's script for REST calls: rules by path prefix ("" matches every
// path); a negative count never runs out; the first matching rule decides.
class RelayRestScript {
public:
    struct Rule {
        QString pathPrefix;
        RelayRestAnswer answer = RelayRestAnswer::Delay;
        std::chrono::milliseconds delay{0};
        int remaining = -1;
        QByteArray body;
    };

    void add(Rule rule) { m_rules.push_back(std::move(rule)); }
    void clear() { m_rules.clear(); }
    // The rule for a call to `path`, used up by one.
    std::optional<Rule> take(const QString &path);

private:
    std::vector<Rule> m_rules;
};

} // namespace velorin::test
