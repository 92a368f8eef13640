/*
 * Qt's message handler is a plain function, so a file-level pointer leads it to the newest
 * capture. Each capture saves the pointer and handler it replaces and puts them back, so nested
 * captures must end in reverse order.
 */
#include "support/log_capture.h"

namespace velorin::test {

namespace {
LogCapture *g_active = nullptr;
}

LogCapture::LogCapture() : m_outer(g_active) {
    g_active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_previous);
    g_active = m_outer;
}

bool LogCapture::contains(const QString &fragment) const {
    return count(fragment) > 0;
}

// Counts lines, not occurrences: a line holding the fragment twice adds 1.
int LogCapture::count(const QString &fragment) const {
    int n = 0;
    for (const auto &line : m_lines)
        if (line.contains(fragment)) ++n;
    return n;
}

// Only the innermost capture records; the message is not passed on to the outer one or to the
// earlier handler.
void LogCapture::handle(QtMsgType, const QMessageLogContext &, const QString &message) {
    if (g_active) g_active->m_lines.append(message);
}

} // namespace velorin::test
