/*
 * Turns each frame, server event and REST call into one JSON entry and passes it to append(),
 * which writes it to the file, if one is set, and then keeps it in memory. Frames go through
 * add(), which puts the connection's details in front of the content.
 */
#include "support/relay/relay_frame_log.h"

#include "support/relay/relay_connections.h"
#include "support/relay/relay_frames.h"

#include <QFile>

namespace velorin::test {

namespace {
// The frame as an object, or the text itself when it is not one.
std::pair<const char *, RelayJson> contentOf(const QString &text) {
    // Parsing with exceptions off yields a discarded value for broken JSON. That is not an object,
    // so the text is kept as it came, as are valid arrays and numbers.
    auto frame = RelayJson::parse(text.toStdString(), nullptr, false);
    if (frame.is_object()) return {"frame", std::move(frame)};
    return {"text", toStd(text)};
}
} // namespace

RelayFrameLog::RelayFrameLog() = default;
// Defined here, where QFile is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete the file.
RelayFrameLog::~RelayFrameLog() = default;

bool RelayFrameLog::writeTo(const QString &path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return false;
    // Replaced only after a successful open, so a failed call leaves an earlier file in use.
    // Entries logged before the call are not written to the new one.
    m_file = std::move(file);
    return true;
}

void RelayFrameLog::received(int connectionId, const RelayConnection *connection, const QString &text) {
    auto [key, content] = contentOf(text);
    add("in", connectionId, connection, key, std::move(content));
}

void RelayFrameLog::sent(int connectionId, const RelayConnection *connection, const QString &text,
                         const RelayJson *frame) {
    if (frame && frame->is_object()) return add("out", connectionId, connection, "frame", *frame);
    auto [key, content] = contentOf(text);
    add("out", connectionId, connection, key, std::move(content));
}

void RelayFrameLog::sentBinary(int connectionId, const RelayConnection *connection, const QByteArray &data) {
    add("out", connectionId, connection, "binary", data.toBase64().toStdString());
}

void RelayFrameLog::add(const char *direction, int connectionId, const RelayConnection *connection,
                        const char *key, RelayJson content) {
    RelayJson entry = RelayJson::object();
    entry["direction"] = direction;
    entry["connection"] = connectionId;
    // Copied at once, so a later registration does not change past entries.
    entry["account"] = connection ? toStd(connection->phone) : std::string();
    entry["device"] = connection ? toStd(connection->deviceId) : std::string();
    entry[key] = std::move(content);
    append(std::move(entry));
}

void RelayFrameLog::event(const char *name) {
    RelayJson entry = RelayJson::object();
    entry["event"] = name;
    append(std::move(entry));
}

void RelayFrameLog::rest(const QString &account, RelayJson call) {
    RelayJson entry = RelayJson::object();
    entry["direction"] = "rest";
    entry["connection"] = 0;
    entry["account"] = toStd(account);
    entry["device"] = std::string();
    entry["rest"] = std::move(call);
    append(std::move(entry));
}

void RelayFrameLog::append(RelayJson entry) {
    if (m_file) {
        // dump() without an indent escapes line breaks inside strings, which keeps each entry on
        // one line. This has to come before the move below empties the entry.
        m_file->write(QByteArray::fromStdString(entry.dump()).append('\n'));
        m_file->flush();
    }
    m_entries.push_back(std::move(entry));
}

} // namespace velorin::test
