#pragma once

#include "models/contact.h"

#include <QList>

namespace velorin::test {

// Contacts made into the shared form the chat list hands along.
inline QList<SharedContact> shared(const QList<Contact> &contacts) {
    QList<SharedContact> handed;
    handed.reserve(contacts.size());
    for (const Contact &contact : contacts) handed.append(std::make_shared<const Contact>(contact));
    return handed;
}

// What shared contacts hold, for comparing lists by value.
inline QList<Contact> valuesOf(const QList<SharedContact> &contacts) {
    QList<Contact> values;
    values.reserve(contacts.size());
    for (const SharedContact &contact : contacts) values.append(*contact);
    return values;
}

} // namespace velorin::test
