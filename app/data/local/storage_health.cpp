#include "data/local/storage_health.h"

#include "data/local/database_exception.h"
#include "data/local/sqlcipher.h"

namespace velorin {

std::optional<StorageHealth::Problem> StorageHealth::problemOf(const std::exception_ptr &failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const InvalidDataException &) {
        return std::nullopt;
    } catch (const DatabaseException &error) {
        // Failures of our own (code 0), such as a closed database at the end
        // of the session, say nothing about the disk.
        if (error.resultCode() == 0) return std::nullopt;
        return error.resultCode() == SQLITE_FULL ? Problem::diskFull : Problem::writeFailed;
    } catch (...) {
        return std::nullopt;
    }
}

void StorageHealth::reportFailure(Problem problem) {
    setProblem(problem);
}

void StorageHealth::reportSuccess() {
    setProblem(Problem::none);
}

void StorageHealth::setProblem(Problem problem) {
    if (problem == m_problem) return;
    m_problem = problem;
    Q_EMIT problemChanged(problem);
}

} // namespace velorin
