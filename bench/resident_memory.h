#pragma once

#include <QFile>

#include <malloc.h>

namespace velorin::bench {

// The process's resident memory now, in MB; 0 where the system does not tell.
inline double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const auto &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Hands the memory that work before a measurement freed back to the
// system, so that the resident size measured after it counts what is alive
// rather than what the allocator kept from, say, writing a large fixture.
inline void releaseFreedMemory() {
    malloc_trim(0);
}

} // namespace velorin::bench
