/*
 * Reads this process's peak resident memory from VmHWM in /proc, turning kB into bytes, and resets
 * that peak through clear_refs; an unreadable peak comes back as 0.
 */
#include "support/resident_peak.h"

#include <QFile>

namespace velorin::test {

qint64 residentPeakBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

bool resetResidentPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace velorin::test
