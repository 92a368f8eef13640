/*
 * Turns an exception into a short text for logging, picking the wording by its dynamic type; the
 * pointer overload rethrows to recover the exception and then uses the other one.
 */
#include "infra/websocket/failure_text.h"

#include "core/crypto/crypto_exception.h"

#include <nlohmann/json.hpp>

namespace velorin {

QString failureText(const std::exception &error) {
    if (const auto *syntax = dynamic_cast<const nlohmann::ordered_json::parse_error *>(&error))
        return QStringLiteral("invalid JSON at byte %1").arg(syntax->byte);
    if (const auto *crypto = dynamic_cast<const CryptoException *>(&error)) return crypto->toString();
    if (const auto *app = dynamic_cast<const AppException *>(&error)) return app->message();
    return QString::fromUtf8(error.what());
}

QString failureText(const std::exception_ptr &error) {
    try {
        // The pointer must hold an exception, since rethrowing a null one is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return failureText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace velorin
