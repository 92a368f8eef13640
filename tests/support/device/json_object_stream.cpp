/*
 * Scans byte by byte and keeps its whole state in members between calls, so an object cut
 * anywhere, even inside a string or after a backslash, resumes with the next piece.
 */
#include "support/device/json_object_stream.h"

namespace velorin::test {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

QList<QByteArray> JsonObjectStream::take(const QByteArray &bytes) {
    QList<QByteArray> done;
    for (const char c : bytes) {
        if (m_strayLine) {
            if (c == '\n') complete(done);
            else m_pending.append(c);
            continue;
        }
        if (m_depth == 0) {
            if (isBlank(c)) continue;
            m_pending.append(c);
            if (c == '{') m_depth = 1;
            else m_strayLine = true;
            continue;
        }
        m_pending.append(c);
        if (m_inString) {
            if (m_escaped) m_escaped = false;
            else if (c == '\\') m_escaped = true;
            else if (c == '"') m_inString = false;
        } else if (c == '"') {
            m_inString = true;
        } else if (c == '{' || c == '[') {
            // Brackets count only outside strings: {"a":["}"]} goes through depths 1, 2, 1, 0 and
            // ends at the last brace. The two kinds share one counter and are not matched against
            // each other.
            ++m_depth;
        } else if ((c == '}' || c == ']') && --m_depth == 0) {
            complete(done);
        }
    }
    return done;
}

void JsonObjectStream::complete(QList<QByteArray> &done) {
    done.append(m_pending.trimmed());
    m_pending.clear();
    m_depth = 0;
    m_inString = false;
    m_escaped = false;
    m_strayLine = false;
}

} // namespace velorin::test
