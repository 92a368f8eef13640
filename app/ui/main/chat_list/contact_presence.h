#pragma once

#include "core/utils/ui_timer.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace velorin {

class AppLocalizations;
struct Contact;
struct TypingUpdate;
struct UserStatusUpdate;

// What the chat list knows of each person's presence from the connection's
// typing and status updates: typing for 10 s after a typing update, online
// for 35 s after a status update that says so. A typing update also marks
// the person online without starting the 35 s, so a person seen typing stays
// online until a status update or a running 35 s says otherwise.
class ContactPresence : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kTypingFor{10};
    static constexpr std::chrono::seconds kOnlineFor{35};

    struct State {
        bool typing = false;
        bool online = false;
    };

    explicit ContactPresence(UiTimerSource timers = qtTimerSource(), QObject *parent = nullptr);
    ~ContactPresence() override;

    void applyStatus(const UserStatusUpdate &update);
    void applyTyping(const TypingUpdate &update);

    // Matched by the exact phone text; a group never matches.
    State stateOf(const QString &phone) const;
    // "typing…", "online" or "offline" for a person; empty for a group.
    QString wordFor(const Contact &contact, const AppLocalizations &strings) const;

Q_SIGNALS:
    void changed(const QString &phone);

private:
    struct Person {
        State state;
        std::unique_ptr<UiTimer> typingTimer;
        std::unique_ptr<UiTimer> onlineTimer;
    };

    Person &person(const QString &phone);
    void typingEnded(const QString &phone);
    void onlineEnded(const QString &phone);

    UiTimerSource m_timers;
    QHash<QString, std::shared_ptr<Person>> m_people;
};

} // namespace velorin
