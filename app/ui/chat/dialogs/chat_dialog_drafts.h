#pragma once

#include "l10n/app_localizations.h"
#include "models/event_data.h"
#include "models/poll_data.h"

#include <QDate>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace velorin {

// What the event and poll dialogs would send: the message text and its payload.
struct EventToSend {
    QString text;
    EventData event;
};
struct PollToSend {
    QString text;
    PollData poll;
};

// The event dialog while it is open: a title and the chosen days, kept in
// date order without doubles, each between today and today + 365.
class EventDraft {
public:
    static constexpr int kDaysAhead = 365;

    explicit EventDraft(QDate today);

    QDate firstDay() const { return m_today; }
    QDate lastDay() const { return m_today.addDays(kDaysAhead); }
    const QList<QDate> &days() const { return m_days; }
    // A chosen day goes, another one joins in date order.
    void toggle(QDate day);
    void remove(QDate day);
    // "d.M.": day and month without leading zeros, each with a point.
    static QString chipLabel(QDate day);

    // None while the trimmed title is empty or no day is chosen.
    std::optional<EventToSend> toSend(const QString &title, const AppLocalizations &strings) const;

private:
    QDate m_today;
    QList<QDate> m_days;
};

// The poll dialog's option fields while it is open: two empty ones at the
// start, no upper limit, never fewer than two.
class PollDraft {
public:
    PollDraft();

    const QStringList &options() const { return m_options; }
    void setOption(int index, const QString &text);
    void addOption();
    // Only while more than two fields exist.
    bool canRemove() const { return m_options.size() > 2; }
    void removeOption(int index);

    // None while the trimmed question is empty or fewer than two options
    // are left after trimming and dropping empty ones. Each option gets an
    // id from `newId`.
    std::optional<PollToSend> toSend(const QString &question, const AppLocalizations &strings,
                                     const std::function<QString()> &newId) const;

private:
    QStringList m_options;
};

// A new random version-4 UUID, without braces.
QString newUuidV4();

} // namespace velorin
