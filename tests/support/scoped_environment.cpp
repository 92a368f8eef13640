#include "support/scoped_environment.h"

#include <QtGlobal>

namespace velorin::test {

// The old value is taken in the initialisers, before the body overwrites it. The name is held as a
// pointer and must outlive this object.
ScopedEnvironment::ScopedEnvironment(const char *name, const QByteArray &value, void (*applied)())
    : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name)), m_applied(applied) {
    qputenv(m_name, value);
    if (m_applied) m_applied();
}

ScopedEnvironment::~ScopedEnvironment() {
    if (m_had)
        qputenv(m_name, m_previous);
    else
        qunsetenv(m_name);
    if (m_applied) m_applied();
}

} // namespace velorin::test
