#pragma once

#include "models/contact.h"
#include "ui/components/unavailable_page.h"

namespace velorin {

// The conversation with one contact (a person, or a group with its room id
// as phone). The conversation subsystem is not built yet: the page names the
// chat and says so; back leaves it.
class ChatScreen : public UnavailablePage {
    Q_OBJECT
public:
    explicit ChatScreen(Contact contact, QWidget *parent = nullptr);

    const Contact &contact() const { return m_contact; }

private:
    Contact m_contact;
};

} // namespace velorin
