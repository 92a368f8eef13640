#pragma once

#include "core/utils/app_exception.h"

#include <QStringList>

namespace velorin {

// A failure of the local database: the file, the key, a statement.
class DatabaseException : public AppException {
public:
    // `resultCode` is the library's primary result code, 0 for failures of our own.
    explicit DatabaseException(QString message, int resultCode = 0)
        : AppException(std::move(message)), m_resultCode(resultCode) {}

    int resultCode() const { return m_resultCode; }

private:
    int m_resultCode;
};

// A record refused before any statement ran: each entry of `problems` names
// a row field and what is wrong with it.
class InvalidDataException : public DatabaseException {
public:
    InvalidDataException(const QString &table, QStringList problems);

    const QStringList &problems() const { return m_problems; }

private:
    QStringList m_problems;
};

} // namespace velorin
