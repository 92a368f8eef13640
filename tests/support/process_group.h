#pragma once

class QProcess;

namespace velorin::test {

// Starts `process` (once `start` is called) at the head of a process group
// of its own, so that `endGroup` reaches everything it starts.
void leadOwnGroup(QProcess &process);
// Ends every process of the group `leader` leads: asked first, so that each
// can clean up, then killed.
void endGroup(QProcess &leader);

} // namespace velorin::test
