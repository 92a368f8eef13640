#pragma once

#include "support/device/json_object_stream.h"

#include <QSocketNotifier>
#include <QString>

#include <functional>

namespace velorin::test {

// Reads commands, one JSON object each, from a file descriptor as they come,
// and runs each once it is complete (a stray line as it stands, to be
// refused). Stops at the end of the input.
class CommandReader {
public:
    CommandReader(int descriptor, std::function<void(const QString &command)> run);

private:
    void read();

    int m_descriptor;
    QSocketNotifier m_notifier;
    JsonObjectStream m_stream;
    std::function<void(const QString &)> m_run;
};

} // namespace velorin::test
