#include "support/device/command_reader.h"

#include <cerrno>
#include <unistd.h>

namespace velorin::test {

namespace {

// What one wake-up reads; more waiting wakes the reader again.
constexpr size_t kReadSize = 4096;

} // namespace

CommandReader::CommandReader(int descriptor, std::function<void(const QString &command)> run)
    : m_descriptor(descriptor), m_notifier(descriptor, QSocketNotifier::Read), m_run(std::move(run)) {
    QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { read(); });
}

void CommandReader::read() {
    char buffer[kReadSize];
    const ssize_t got = ::read(m_descriptor, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
        // The writer closed its end, or the input failed: nothing more will come.
        m_notifier.setEnabled(false);
        return;
    }
    for (const QByteArray &command : m_stream.take(QByteArray(buffer, static_cast<qsizetype>(got))))
        m_run(QString::fromUtf8(command));
}

} // namespace velorin::test
