#pragma once

#include <QByteArray>
#include <QList>

namespace velorin::test {

// Cuts text that arrives in pieces into the JSON objects it holds, each as
// soon as its closing brace has come: two objects written with no line
// between them are two, and one written in several pieces (or over several
// lines) is one. Text outside an object, up to the end of its line, is
// handed on as it stands, so that it can be answered as no object.
class JsonObjectStream {
public:
    // Takes what arrived; answers the objects and stray lines it completed,
    // in order. What is not complete yet waits for the next piece.
    QList<QByteArray> take(const QByteArray &bytes);

private:
    void complete(QList<QByteArray> &done);

    QByteArray m_pending;
    // Inside an object: how deep, and whether in a string, just after a
    // backslash in it. Outside: whether a stray line has begun.
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_strayLine = false;
};

} // namespace velorin::test
