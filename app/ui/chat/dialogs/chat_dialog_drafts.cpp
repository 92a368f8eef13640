/*
 * Holds what the user has entered in the event and poll dialogs and turns it into messages. Edits
 * go through methods that ignore days and indices out of range, and toSend then trims, checks and
 * either builds the text with its payload or returns nothing. It leaves the draft as it is, so it
 * can be tried again after a refusal.
 */
#include "ui/chat/dialogs/chat_dialog_drafts.h"

#include "l10n/chat_dialog_texts.h"

#include <QUuid>

#include <algorithm>

namespace velorin {

EventDraft::EventDraft(QDate today) : m_today(today) {}

void EventDraft::toggle(QDate day) {
    // Both ends count: with today as day 0, day 365 is accepted and day 366 is ignored.
    if (day < firstDay() || day > lastDay()) return;
    if (m_days.contains(day)) {
        m_days.removeAll(day);
        return;
    }
    m_days.append(day);
    std::sort(m_days.begin(), m_days.end());
}

void EventDraft::remove(QDate day) {
    m_days.removeAll(day);
}

QString EventDraft::chipLabel(QDate day) {
    return QStringLiteral("%1.%2.").arg(day.day()).arg(day.month());
}

std::optional<EventToSend> EventDraft::toSend(const QString &title, const AppLocalizations &strings) const {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || m_days.isEmpty()) return std::nullopt;
    EventToSend send;
    send.text = chat_dialog_texts::kEventPrefix.in(strings) + trimmed;
    send.event.title = trimmed;
    // Each day becomes its first moment in local time, in the sorted order that toggle keeps.
    for (QDate day : m_days) send.event.dates.append(day.startOfDay());
    return send;
}

PollDraft::PollDraft() : m_options{QString(), QString()} {}

void PollDraft::setOption(int index, const QString &text) {
    if (index >= 0 && index < m_options.size()) m_options[index] = text;
}

void PollDraft::addOption() {
    m_options.append(QString());
}

void PollDraft::removeOption(int index) {
    // Later options move down by one index, so indices held elsewhere go stale.
    if (canRemove() && index >= 0 && index < m_options.size()) m_options.removeAt(index);
}

std::optional<PollToSend> PollDraft::toSend(const QString &question, const AppLocalizations &strings,
                                            const std::function<QString()> &newId) const {
    const QString trimmed = question.trimmed();
    QStringList texts;
    // Blank fields drop out and equal texts both count: " A ", "" and "A" give two options, which
    // is enough.
    for (const QString &option : m_options)
        if (!option.trimmed().isEmpty()) texts << option.trimmed();
    if (trimmed.isEmpty() || texts.size() < 2) return std::nullopt;
    PollToSend send;
    send.text = chat_dialog_texts::kPollPrefix.in(strings) + trimmed;
    send.poll.question = trimmed;
    send.poll.allowsMultiple = false;
    send.poll.isEncrypted = false;
    // Ids are asked for only after the checks pass, one per option kept; newId must be callable.
    for (const QString &text : texts) send.poll.options.append(PollOption{newId(), text, {}});
    return send;
}

QString newUuidV4() {
    // Qt's random UUIDs are version 4 from the system's random source.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace velorin
