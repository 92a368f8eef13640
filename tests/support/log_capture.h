/*
 * Takes over the process-wide Qt message handler for the life of an object and stores the message
 * texts, without type or context, for a test to search.
 */
#pragma once

#include <QStringList>
#include <QtMessageHandler>

namespace velorin::test {

// Collects every debug line written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Refers to the live list, so later messages and `clear` show through it.
    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &fragment) const;
    int count(const QString &fragment) const;
    void clear() { m_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QStringList m_lines;
    // The handler and the capture that were in place before this one, restored by the destructor;
    // `m_outer` is null for the outermost.
    QtMessageHandler m_previous = nullptr;
    LogCapture *m_outer = nullptr;
};

} // namespace velorin::test
