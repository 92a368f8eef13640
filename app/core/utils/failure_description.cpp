/*
 * Turns caught exceptions into text by their dynamic type, the log wording and the user wording
 * differing only for `AppException`.
 */
#include "core/utils/failure_description.h"

#include "core/utils/app_exception.h"

#include <nlohmann/json.hpp>

namespace velorin {

QString describeFailure(const std::exception &failure) {
    // Must come before the fallback to `what()`, which would return the library's text with the
    // quoted input.
    if (const auto *syntax = dynamic_cast<const nlohmann::json::parse_error *>(&failure))
        return QStringLiteral("invalid JSON at byte %1").arg(syntax->byte);
    if (const auto *own = dynamic_cast<const AppException *>(&failure)) return own->toString();
    return QString::fromUtf8(failure.what());
}

QString describeFailure(const std::exception_ptr &failure) {
    try {
        // Rethrowing is how the type behind an `exception_ptr` is recovered.
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return describeFailure(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString userMessageOf(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppException &own) {
        return own.message();
    } catch (...) {
        // Still inside the handler, so `current_exception` is the failure just rethrown.
        return describeFailure(std::current_exception());
    }
}

} // namespace velorin
