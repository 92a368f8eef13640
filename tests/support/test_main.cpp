#include "support/ui_language.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    // Test discovery runs the binary without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Texts are checked in English unless a test starts itself in another
    // language, whatever the machine's locale.
    if (!qEnvironmentVariableIsSet(velorin::test::kUiLanguageVariable) &&
        !qEnvironmentVariableIsSet("VELORIN_EXPECTED_UI_LANGUAGE"))
        qputenv("LC_ALL", "C.UTF-8");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
