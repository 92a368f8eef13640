/*
 * Counts sends per contact, so that one contact's overlapping sends can end independently.
 */
#include "data/services/active_sends_tracker.h"

namespace velorin {

void ActiveSendsTracker::start(const QString &contactId) {
    ++m_running[contactId];
    Q_EMIT changed();
}

void ActiveSendsTracker::finish(const QString &contactId) {
    const auto found = m_running.find(contactId);
    // Two running become one; at one or none the entry goes, so a surplus finish cannot push the
    // count below zero.
    if (found != m_running.end() && *found > 1) --*found;
    else m_running.remove(contactId);
    Q_EMIT changed();
}

bool ActiveSendsTracker::isActiveFor(const QString &contactId) const {
    return m_running.value(contactId) > 0;
}

} // namespace velorin
