#pragma once

#include "support/device/simulated_device.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace velorin::test {

// A contact of the user on the simulated phone, as a person with a phone
// behaves: it tells what reaches it from the user and, unless quiet, answers
// each message in the chat it was written in (a group's message in that
// group, to everyone it was sealed for). A message it cannot open is told
// and answered all the same, never thrown: the cipher has dropped the
// session that failed, so the answer starts a new one the user's devices
// can open.
class SimulatedContact {
public:
    struct Options {
        QString userPhone;
        bool quiet = false;
        // How long the contact takes to answer.
        std::chrono::milliseconds answerDelay{500};
        // Takes each line the contact tells (without the phone's prefix).
        std::function<void(const QString &line)> tell;
    };

    SimulatedContact(SimulatedDevice &device, Options options);

    // A frame that reached the contact's device and is no call frame.
    void take(const RelayJson &frame);
    // Writes `text` in `chat` (the user's phone or a group id), sealed for
    // `recipients` (the user by default); a failure is told.
    void write(const QString &chat, const QString &text, const QStringList &recipients = {});
    // The messages the contact sent or received, by id: what a reaction or
    // an edit is sealed with.
    QHash<QString, SimulatedDevice::Sent> &known() { return m_known; }

private:
    void open(const RelayJson &frame);

    SimulatedDevice &m_device;
    Options m_options;
    QHash<QString, SimulatedDevice::Sent> m_known;
    // What the contact does later ends with it.
    QObject m_later;
};

} // namespace velorin::test
