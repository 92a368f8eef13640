/*
 * Stores the message a second time as UTF-8, so the pointer from `what()` stays valid.
 */
#include "core/utils/app_exception.h"

namespace velorin {

AppException::AppException(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

QString AppException::toString() const {
    return m_message;
}

} // namespace velorin
