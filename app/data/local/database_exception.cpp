/*
 * Builds one exception message from a table's list of problems.
 */
#include "data/local/database_exception.h"

namespace velorin {

// The base is initialised first, so join reads the list before the move empties it.
InvalidDataException::InvalidDataException(const QString &table, QStringList problems)
    : DatabaseException(QStringLiteral("Invalid data for table %1: %2").arg(table, problems.join(QStringLiteral("; ")))),
      m_problems(std::move(problems)) {}

} // namespace velorin
