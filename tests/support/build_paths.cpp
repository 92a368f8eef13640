#include "support/build_paths.h"

namespace velorin::test {

QString appLibraryPath() {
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

} // namespace velorin::test
