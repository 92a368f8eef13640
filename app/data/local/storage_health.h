#pragma once

#include <QObject>

#include <exception>
#include <optional>

namespace velorin {

// Whether arriving messages can be stored. A store that fails for want of
// disk (or for any other write failure of the database) raises a problem the
// screens show until the messages that failed have been stored after all. A
// record refused for its own content is no problem of the disk.
class StorageHealth : public QObject {
    Q_OBJECT
public:
    enum class Problem { none, diskFull, writeFailed };

    using QObject::QObject;

    // The problem `failure` shows: none when it is no failure of the disk or
    // the database but one of the record being stored (or of something else).
    static std::optional<Problem> problemOf(const std::exception_ptr &failure);

    void reportFailure(Problem problem);
    // What failed has been stored after all.
    void reportSuccess();

    Problem problem() const { return m_problem; }

Q_SIGNALS:
    void problemChanged(velorin::StorageHealth::Problem problem);

private:
    void setProblem(Problem problem);

    Problem m_problem = Problem::none;
};

} // namespace velorin
