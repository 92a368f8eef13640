/*
 * Plays a contact on top of a device. Frames from the user enter through `take`, which tells
 * edits, reactions, pins and deletions at once and leaves messages to `open` on a later turn of
 * the event loop. `open` unseals through the device, tells the result and, unless quiet, schedules
 * `write` with a fixed answer. Both share the map of known messages. The timers run in the context
 * of `m_later`, so none fires once the contact is gone.
 */
#include "support/device/simulated_contact.h"

#include "core/crypto/session_address.h"
#include "support/relay/relay_frames.h"

#include <QTimer>
#include <nlohmann/json.hpp>

namespace velorin::test {

namespace {

// Everyone in a group message's chat but `own`: its sender and the accounts
// its content key was sealed for.
QStringList othersInChat(const RelayJson &frame, const QString &own, const QString &sender) {
    // The sender goes in unchecked, so a frame without usable keys still gives one recipient. With
    // sender A and keys for two devices of A, one of B and one of `own`, the result is A, B.
    QStringList phones{sender};
    const auto keys = frame.find("contentKeys");
    if (keys == frame.end() || !keys->is_object()) return phones;
    for (const auto &[address, envelope] : keys->items()) {
        (void)envelope;
        const auto parsed = SessionAddress::parse(QString::fromStdString(address));
        if (parsed && parsed->phone != own && !phones.contains(parsed->phone)) phones.append(parsed->phone);
    }
    return phones;
}

} // namespace

SimulatedContact::SimulatedContact(SimulatedDevice &device, Options options)
    : m_device(device), m_options(std::move(options)) {}

void SimulatedContact::take(const RelayJson &frame) {
    // Messages other members write in a group stop here, so the contact answers the user alone.
    if (textOf(frame, "from") != m_options.userPhone) return;
    const QString type = textOf(frame, "type");
    if (type == QLatin1String("message-edit") || type == QLatin1String("reaction") ||
        type == QLatin1String("pin-message") || type == QLatin1String("delete-message")) {
        m_options.tell(QStringLiteral("got %1 %2").arg(type, QString::fromStdString(frame.dump())));
        return;
    }
    if (type != QLatin1String("message")) return;
    // Opening and sealing wait for the relay: outside the frame handler.
    QTimer::singleShot(0, &m_later, [this, frame] { open(frame); });
}

void SimulatedContact::open(const RelayJson &frame) {
    const QString messageId = textOf(frame, "messageId");
    // Stands for an empty result of `openMessage`, which comes without an exception; success
    // clears it and an exception replaces it.
    QString failure = QStringLiteral("no key was sealed for this device");
    try {
        if (const auto received = m_device.openMessage(frame)) {
            failure.clear();
            m_known.insert(received->messageId, received->asSent());
            RelayJson told = RelayJson::object();
            told["from"] = received->from.toStdString();
            told["to"] = received->to.toStdString();
            told["id"] = received->messageId.toStdString();
            told["text"] = received->text.toStdString();
            told["replyTo"] = received->replyToId ? RelayJson(received->replyToId->toStdString()) : RelayJson();
            m_options.tell(QStringLiteral("received %1").arg(QString::fromStdString(told.dump())));
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty())
        m_options.tell(QStringLiteral("%1 could not open message %2 from %3: %4")
                           .arg(m_device.phone(), messageId, m_options.userPhone, failure));
    if (m_options.quiet) return;
    const QString to = textOf(frame, "to");
    const bool inGroup = to.startsWith(QLatin1String("group_"));
    const QString chat = inGroup ? to : m_options.userPhone;
    // Left empty for a one-to-one chat, where `sendChat` takes the phone from `chat`; a group id
    // names no phone, so its members must be passed.
    const QStringList recipients = inGroup ? othersInChat(frame, m_device.phone(), m_options.userPhone) : QStringList();
    QTimer::singleShot(m_options.answerDelay, &m_later,
                       [this, chat, recipients] { write(chat, QStringLiteral("Got it, thanks!"), recipients); });
}

void SimulatedContact::write(const QString &chat, const QString &text, const QStringList &recipients) {
    SimulatedDevice::Chat message;
    message.text = text;
    try {
        const auto sent = m_device.sendChat(chat, message, recipients);
        // Reached only when `sendChat` returned, so a message that failed leaves no entry.
        m_known.insert(sent.messageId, sent);
    } catch (const std::exception &error) {
        m_options.tell(QStringLiteral("%1 could not send a message: %2").arg(m_device.phone(), QString::fromUtf8(error.what())));
    }
}

} // namespace velorin::test
