#pragma once

#include <QtGlobal>

namespace velorin::test {

// The most memory this process has held resident, in bytes, since
// `resetResidentPeak`: a step run between the two shows its own rise,
// whatever ran before it in the same test program.
qint64 residentPeakBytes();
// Lowers the peak to what is resident now; false where the system does not
// let a process do so (then the peak cannot be measured).
bool resetResidentPeak();

} // namespace velorin::test
