#include "core/utils/app_exception.h"
#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

namespace velorin {
namespace {

// A failure kind that words its own text form, as the crypto failures do.
class WordedException : public AppException {
public:
    using AppException::AppException;
    QString toString() const override { return QStringLiteral("Worded: ") + message(); }
};

// Message content inside a frame that does not parse: the text ends after 32
// characters, which the parser reports as byte 33 (it counts from 1).
const std::string kSecretFrame = R"({"text":"meet me at the old mill)";

void parseSecretFrame() {
    [[maybe_unused]] auto parsed = nlohmann::ordered_json::parse(kSecretFrame);
}

// What a log line and what the user reads of each kind of failure: the user
// gets the ready message of our own failures, never their log form.
TEST(FailureDescription, DescribesEachKindOfFailure) {
    struct Case {
        const char *name;
        std::function<void()> raise;
        QString expected;
        QString forUser;
    };
    const Case cases[] = {
        {"a JSON syntax error gives only its position", parseSecretFrame, QStringLiteral("invalid JSON at byte 33"),
         QStringLiteral("invalid JSON at byte 33")},
        {"our own failure gives its message", [] { throw AppException(QStringLiteral("Nicht gefunden: ü")); },
         QStringLiteral("Nicht gefunden: ü"), QStringLiteral("Nicht gefunden: ü")},
        {"a kind with its own text form gives that", [] { throw WordedException(QStringLiteral("x")); },
         QStringLiteral("Worded: x"), QStringLiteral("x")},
        {"any other exception gives its text", [] { throw std::runtime_error("disk full"); },
         QStringLiteral("disk full"), QStringLiteral("disk full")},
        {"anything else is unknown", [] { throw 42; }, QStringLiteral("unknown error"), QStringLiteral("unknown error")},
    };
    for (const auto &c : cases) {
        std::exception_ptr failure;
        try {
            c.raise();
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(describeFailure(failure), c.expected) << c.name;
        EXPECT_EQ(userMessageOf(failure), c.forUser) << c.name;
    }
}

TEST(FailureDescription, TheSameTextForACaughtException) {
    try {
        parseSecretFrame();
    } catch (const std::exception &error) {
        EXPECT_EQ(describeFailure(error), QStringLiteral("invalid JSON at byte 33"));
    }
    EXPECT_EQ(describeFailure(WordedException(QStringLiteral("y"))), QStringLiteral("Worded: y"));
}

TEST(FailureDescription, ADetachedTaskNeverLogsTheTextOfAFrameThatDidNotParse) {
    test::LogCapture log;
    auto failing = []() -> QCoro::Task<void> {
        parseSecretFrame();
        co_return;
    };
    detach(failing(), "[test tag]");
    EXPECT_EQ(log.count(QStringLiteral("[test tag] failed: invalid JSON at byte 33")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("old mill")));
}

} // namespace
} // namespace velorin
