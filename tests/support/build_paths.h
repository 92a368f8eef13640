#pragma once

#include <QString>

namespace velorin::test {

// Where this build keeps what tests read and write. Kept out of the test
// programs' compile flags: a checkout-specific path there would make every
// test source of every checkout compile anew.
QString appLibraryPath();
QString sourceDir();
QString screenshotDir();
// pam_wrapper, to preload, and its module that checks passwords from a file.
QString pamWrapperLibrary();
QString pamMatrixModule();
// The program, its media module, and the helper programs some tests start.
QString programPath();
QString mediaModulePath();
QString databaseCrashWriterPath();
QString appLocaleProbePath();
// The test relay as a program of its own (scripts/trial starts it).
QString testRelayPath();
// What the sanitizer's leak check may ignore.
QString leakSuppressionsPath();

} // namespace velorin::test
