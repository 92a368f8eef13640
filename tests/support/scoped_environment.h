#pragma once

#include <QByteArray>

namespace velorin::test {

// Sets an environment variable for its own life and then puts back what was
// there before (or nothing), also when an assertion ends the test early.
// `applied` runs after each change, for a library that reads the variable
// only when told to (tzset for TZ).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QByteArray &value, void (*applied)() = nullptr);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
    void (*m_applied)();
};

} // namespace velorin::test
