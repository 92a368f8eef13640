#pragma once

#include "support/relay/relay_directory.h"

#include <QString>

#include <memory>
#include <vector>

class QFile;

namespace velorin::test {

struct RelayConnection;

// Every frame that reaches the relay or leaves it, in the order they pass,
// one JSON object per entry: {"direction": "in" or "out", "connection": id,
// "account": digits, "device": id, "frame": the frame}. The account and
// device are those the connection had registered at that moment (empty
// before registration). A text that is not a JSON object is kept under
// "text" in place of "frame", a binary frame as base64 under "binary".
// A frame coming in is logged as it arrives, also when the script then
// drops it; a frame going out is logged when it is written, so one the script
// drops is not logged, a delayed one is logged late and a duplicated one
// twice. Changes of the server itself, such as an outage, enter the log as
// {"event": name} where they happened. A REST call is one entry {"direction":
// "rest", "connection": 0, "account": the digits its bearer token belongs to
// (empty when none), "device": "", "rest": what RelayRest records of it}.
class RelayFrameLog {
public:
    RelayFrameLog();
    ~RelayFrameLog();

    // From now on every entry is also appended to this file as one line,
    // flushed at once so that a test can read the file while the relay runs.
    // False when the file could not be opened for appending.
    bool writeTo(const QString &path);

    void received(int connectionId, const RelayConnection *connection, const QString &text);
    // `frame`, when given, is the object `text` was written from: logged as
    // it is, since reading a long text back costs as much as sending it.
    void sent(int connectionId, const RelayConnection *connection, const QString &text,
              const RelayJson *frame = nullptr);
    void sentBinary(int connectionId, const RelayConnection *connection, const QByteArray &data);
    void event(const char *name);
    void rest(const QString &account, RelayJson call);

    const std::vector<RelayJson> &entries() const { return m_entries; }

private:
    void add(const char *direction, int connectionId, const RelayConnection *connection, const char *key,
             RelayJson content);
    void append(RelayJson entry);

    std::vector<RelayJson> m_entries;
    std::unique_ptr<QFile> m_file;
};

} // namespace velorin::test
