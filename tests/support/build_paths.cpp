/*
 * Answers each path from a macro that the build defines, so callers need only the functions and
 * not the macros.
 */
#include "support/build_paths.h"

namespace velorin::test {

QString appLibraryPath() {
    // QStringLiteral takes only a string literal, so the macro has to expand to a quoted path; one
    // left undefined stops the compile here.
    return QStringLiteral(VELORIN_APP_LIBRARY_PATH);
}

QString sourceDir() {
    return QStringLiteral(VELORIN_SOURCE_DIR);
}

QString screenshotDir() {
    return QStringLiteral(VELORIN_SCREENSHOT_DIR);
}

QString pamWrapperLibrary() {
    return QStringLiteral(VELORIN_PAM_WRAPPER_LIBRARY);
}

QString pamMatrixModule() {
    return QStringLiteral(VELORIN_PAM_MATRIX_MODULE);
}

QString programPath() {
    return QStringLiteral(VELORIN_PROGRAM_PATH);
}

QString mediaModulePath() {
    return QStringLiteral(VELORIN_MEDIA_MODULE_PATH);
}

QString databaseCrashWriterPath() {
    return QStringLiteral(VELORIN_DATABASE_CRASH_WRITER);
}

QString appLocaleProbePath() {
    return QStringLiteral(VELORIN_APP_LOCALE_PROBE);
}

QString testRelayPath() {
    return QStringLiteral(VELORIN_TEST_RELAY);
}

QString leakSuppressionsPath() {
    return QStringLiteral(VELORIN_LEAK_SUPPRESSIONS);
}

} // namespace velorin::test
