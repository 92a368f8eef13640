/*
 * Keeps an online and typing state for each phone number and lets it lapse by timer. An update
 * finds or creates the person's entry, changes the state, starts or stops the timers and then
 * emits `changed`; a timer that runs out takes the same path through typingEnded or onlineEnded.
 * Readers use stateOf, which wordFor turns into the text of a row.
 */
#include "ui/main/chat_list/contact_presence.h"

#include "infra/websocket/websocket_events.h"
#include "models/contact.h"
#include "ui/main/chat_list/contact_tile_texts.h"

namespace velorin {

ContactPresence::ContactPresence(UiTimerSource timers, QObject *parent) : QObject(parent), m_timers(std::move(timers)) {}

ContactPresence::~ContactPresence() = default;

ContactPresence::Person &ContactPresence::person(const QString &phone) {
    auto &entry = m_people[phone];
    // operator[] has just inserted a null pointer for a new phone, so the entry and its two timers
    // are made once. The callbacks hold their own copy of the phone and look the person up again
    // when they fire.
    if (!entry) {
        entry = std::make_shared<Person>();
        entry->typingTimer = m_timers([this, phone] { typingEnded(phone); });
        entry->onlineTimer = m_timers([this, phone] { onlineEnded(phone); });
    }
    return *entry;
}

void ContactPresence::applyStatus(const UserStatusUpdate &update) {
    auto &entry = person(update.phone);
    entry.state.online = update.isOnline;
    if (update.isOnline) {
        entry.onlineTimer->start(kOnlineFor, false);
    } else {
        entry.state.typing = false;
        entry.typingTimer->stop();
        entry.onlineTimer->stop();
    }
    Q_EMIT changed(update.phone);
}

void ContactPresence::applyTyping(const TypingUpdate &update) {
    auto &entry = person(update.phone);
    entry.state.typing = update.isTyping;
    if (update.isTyping) {
        entry.state.online = true;
        entry.typingTimer->start(kTypingFor, false);
    } else {
        entry.typingTimer->stop();
    }
    Q_EMIT changed(update.phone);
}

void ContactPresence::typingEnded(const QString &phone) {
    person(phone).state.typing = false;
    Q_EMIT changed(phone);
}

void ContactPresence::onlineEnded(const QString &phone) {
    auto &entry = person(phone);
    // This drops typing too, so its timer is stopped with it. Online at 0 s and typing at 30 s
    // both end at 35 s, not at 40 s.
    entry.state = State{};
    entry.typingTimer->stop();
    Q_EMIT changed(phone);
}

ContactPresence::State ContactPresence::stateOf(const QString &phone) const {
    // Looking up without person() keeps a mere read from creating an entry and timers; an unknown
    // phone reads as offline.
    const auto found = m_people.constFind(phone);
    return found == m_people.constEnd() ? State{} : (*found)->state;
}

QString ContactPresence::wordFor(const Contact &contact, const AppLocalizations &strings) const {
    if (contact.isGroup) return {};
    const State state = stateOf(contact.phone);
    if (state.typing) return ContactTileTexts::typing(strings);
    return state.online ? ContactTileTexts::online() : ContactTileTexts::offline();
}

} // namespace velorin
