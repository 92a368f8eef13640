#include "support/ui_language.h"

#include <QApplication>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

// The leak check of the sanitizer build leaves out what system libraries
// lose inside themselves (the file says which and why), however the test
// program is started. The runtime does not follow the thread-local blocks
// of loaded plugins itself: it guesses their bounds from a header this C
// library no longer writes, and a small block that starts 16 bytes into a
// page gives it a wild range that crashes the check at exit. Those blocks
// come from malloc, so the check still finds what they point to.
extern "C" const char *__lsan_default_options() {
    return "suppressions=" VELORIN_LEAK_SUPPRESSIONS ":intercept_tls_get_addr=0";
}

namespace {
bool aPoolThreadRuns() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("Thread (pooled)")) return true;
    }
    return false;
}

// Qt's pool threads are detached: the application's end waits for them to
// finish, but not for their thread-local destructors, and OpenSSL frees a
// thread's error state in one of them. A leak check at exit that comes
// between the two reports that state as lost, so the check waits for them.
void letPoolThreadsEnd() {
    using namespace std::chrono_literals;
    const QDeadlineTimer limit(5s);
    while (aPoolThreadRuns() && !limit.hasExpired()) std::this_thread::sleep_for(1ms);
}
} // namespace
#endif

int main(int argc, char **argv) {
    // Test discovery runs the binary without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Texts are checked in English unless a test starts itself in another
    // language, whatever the machine's locale.
    if (!qEnvironmentVariableIsSet(velorin::test::kUiLanguageVariable) &&
        !qEnvironmentVariableIsSet("VELORIN_EXPECTED_UI_LANGUAGE"))
        qputenv("LC_ALL", "C.UTF-8");
    int result = 0;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
#if defined(__SANITIZE_ADDRESS__)
    letPoolThreadsEnd();
#endif
    return result;
}
