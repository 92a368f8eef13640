// The user's phone as a program of its own, for trying the program on one
// machine against the test relay. It registers the phone and three of its
// contacts, then looks at the screen for the desktop's QR code as a phone's
// camera would and completes the device link with the first code it has not
// answered yet. Once the linked desktop has published its prekeys, the
// contacts write to the user, so the chat list has content; they stay online
// and answer every message the user sends them. A call from the user rings
// a contact for a few seconds and is answered with the test sources (a tone,
// and colour bars for a camera); the call ends when the user hangs up.
//
// Whole-program checks drive the contacts from the other side through the
// standard input, one JSON object a line (ids are message ids):
//   {"do":"send","from":P,"to":R,"text":T[,"replyTo":ID][,"id":ID]}
//   {"do":"typing","from":P,"to":R,"typing":true|false}
//   {"do":"presence","from":P,"online":true|false}
//   {"do":"react","from":P,"to":R,"id":ID,"emoji":E}
//   {"do":"edit","from":P,"to":R,"id":ID,"text":T}   (a message P sent)
//   {"do":"delete","from":P,"to":R,"id":ID}
//   {"do":"pin","from":P,"to":R,"id":ID,"pinned":true|false}
//   {"do":"call","from":P,"to":R,"video":true|false}   (rings the user)
// P is a contact's phone, R a phone or group id. Each command is answered
// on the standard output with "[simulated phone] done <do> <id>" or
// "[simulated phone] failed <do>: <why>"; each message a contact receives
// from the user is told as "[simulated phone] received {...}" (a JSON
// object with from, to, id, text and replyTo), and each edit, reaction,
// pin or delete as "[simulated phone] got <type> {frame}", and each step of
// a contact's call as "[simulated phone] <P> call <ringing|answered|calling|
// connected|ended> <peer>". With --quiet
// the contacts neither write first nor answer.

#include "core/config/server_endpoint.h"
#include "core/crypto/crypto_utils.h"
#include "plugins/webrtc/gst_webrtc.h"
#include "support/device/simulated_call_peer.h"
#include "support/device/simulated_device.h"
#include "support/screen_qr.h"
#include "support/wait_for.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>
#include <optional>
#include <vector>

namespace {

using velorin::test::SimulatedCallPeer;
using velorin::test::SimulatedDevice;
using namespace std::chrono_literals;

constexpr const char *kPhoneDevice = "phone-1";
// A contact lets a call ring this long before it answers, so the desktop
// shows it dialling first.
constexpr std::chrono::milliseconds kRingBeforeAnswer{3000};

struct Contact {
    const char *phone;
    QStringList messages;
};

const std::vector<Contact> &contacts() {
    static const std::vector<Contact> list = {
        {"420700000101", {QStringLiteral("Hi! Are we still on for Friday?"), QStringLiteral("I can bring the cake.")}},
        {"420700000102", {QStringLiteral("The slides are ready, have a look when you can.")}},
        {"420700000103", {QStringLiteral("Ahoj, zavoláš mi večer?"), QStringLiteral("Díky!")}},
    };
    return list;
}

void say(const QString &line) {
    std::printf("[simulated phone] %s\n", qPrintable(line));
    std::fflush(stdout);
}

// Sends one message; a failure is told and the phone goes on.
void send(SimulatedDevice &from, const QString &to, const QString &text) {
    SimulatedDevice::Chat chat;
    chat.text = text;
    try {
        from.sendChat(to, chat);
    } catch (const std::exception &failure) {
        say(QStringLiteral("%1 could not send a message: %2").arg(from.phone(), QString::fromUtf8(failure.what())));
    }
}

// The session id of a pairing offer; none for any other code.
std::optional<QString> sessionIdOf(const QString &code) {
    const auto offer = nlohmann::ordered_json::parse(code.toStdString(), nullptr, false);
    if (!offer.is_object() || !offer.contains("sessionId") || !offer.contains("ephemeralPublicKey") ||
        !offer["sessionId"].is_string())
        return std::nullopt;
    return QString::fromStdString(offer["sessionId"].get<std::string>());
}

std::unique_ptr<SimulatedDevice> registered(const QUrl &relay, const QString &phone, const QStringList &contactPhones,
                                            const QString &workDir) {
    auto device = std::make_unique<SimulatedDevice>(relay, phone, QString::fromLatin1(kPhoneDevice),
                                                    velorin::CryptoUtils::generateKeyPair(), workDir);
    if (!device->registerDevice(contactPhones) || !device->publishPrekeys()) return nullptr;
    return device;
}

// A linked desktop is a device of the user's account other than the phone
// that the relay holds prekeys of: messages can be sealed for it.
bool desktopIsLinked(SimulatedDevice &phone) {
    for (const auto &device : phone.devicesOf(phone.phone()))
        if (device != QLatin1String(kPhoneDevice)) return true;
    return false;
}

using Json = nlohmann::ordered_json;

std::string text(const Json &object, const char *key) {
    return object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : std::string();
}

QString qtext(const Json &object, const char *key) {
    return QString::fromStdString(text(object, key));
}

// The messages each contact sent or received, by id: what a reaction or an
// edit is sealed with.
using KnownMessages = QHash<QString, SimulatedDevice::Sent>;

// Tells what reaches `contact` from the user and, unless quiet, answers each
// message; outside the frame handler, since opening and sealing wait for
// the relay. Call frames go to the contact's side of the call.
void followTheUser(SimulatedDevice &contact, SimulatedCallPeer &calls, const QString &userPhone, KnownMessages &known,
                   bool quiet) {
    contact.onOtherFrame = [&contact, &calls, &known, userPhone, quiet](const velorin::test::RelayJson &frame) {
        if (calls.take(frame)) return;
        const auto type = frame.value("type", std::string());
        if (QString::fromStdString(frame.value("from", std::string())) != userPhone) return;
        if (type == "edit" || type == "reaction" || type == "pin" || type == "unpin" || type == "delete-message") {
            say(QStringLiteral("got %1 %2").arg(QString::fromStdString(type), QString::fromStdString(frame.dump())));
            return;
        }
        if (type != "message") return;
        QTimer::singleShot(0, &contact.client(), [&contact, &known, frame, userPhone, quiet] {
            const auto received = contact.openMessage(frame);
            if (received) {
                known.insert(received->messageId, received->asSent());
                Json told = Json::object();
                told["from"] = received->from.toStdString();
                told["to"] = received->to.toStdString();
                told["id"] = received->messageId.toStdString();
                told["text"] = received->text.toStdString();
                told["replyTo"] = received->replyToId ? Json(received->replyToId->toStdString()) : Json();
                say(QStringLiteral("received %1").arg(QString::fromStdString(told.dump())));
            }
            if (!quiet)
                QTimer::singleShot(500, &contact.client(), [&contact, userPhone] {
                    send(contact, userPhone, QStringLiteral("Got it, thanks!"));
                });
        });
    };
}

// Runs one command of the standard input; the answer names what was done.
void runCommand(const std::map<QString, SimulatedDevice *> &devices,
                const std::map<QString, SimulatedCallPeer *> &calls, QHash<QString, KnownMessages> &known,
                const QString &line) {
    const auto command = Json::parse(line.toStdString(), nullptr, false);
    const QString action = command.is_object() ? qtext(command, "do") : QString();
    const auto fail = [&action](const QString &why) { say(QStringLiteral("failed %1: %2").arg(action, why)); };
    if (action.isEmpty()) return fail(QStringLiteral("not a command: ") + line);
    const QString from = qtext(command, "from");
    const auto device = devices.find(from);
    if (device == devices.end()) return fail(QStringLiteral("no contact ") + from);
    SimulatedDevice &contact = *device->second;
    KnownMessages &messages = known[from];
    const QString to = qtext(command, "to");
    const QString id = qtext(command, "id");
    try {
        if (action == QLatin1String("send")) {
            SimulatedDevice::Chat chat;
            chat.text = qtext(command, "text");
            if (!qtext(command, "replyTo").isEmpty()) chat.replyToId = qtext(command, "replyTo");
            if (!id.isEmpty()) chat.messageId = id;
            const auto sent = contact.sendChat(to, chat);
            messages.insert(sent.messageId, sent);
            return say(QStringLiteral("done send %1").arg(sent.messageId));
        }
        if (action == QLatin1String("typing")) {
            contact.sendTyping(to, command.value("typing", false));
        } else if (action == QLatin1String("presence")) {
            contact.reportPresence(command.value("online", true));
        } else if (action == QLatin1String("delete")) {
            contact.sendDelete(to, id);
        } else if (action == QLatin1String("call")) {
            calls.at(from)->call(to, command.value("video", false));
        } else if (action == QLatin1String("pin")) {
            contact.sendPin(to, id, command.value("pinned", true));
        } else if (action == QLatin1String("react") || action == QLatin1String("edit")) {
            if (!messages.contains(id)) return fail(QStringLiteral("unknown message ") + id);
            if (action == QLatin1String("react"))
                contact.sendReaction(to, messages.value(id), qtext(command, "emoji"));
            else
                contact.sendEdit(to, messages.value(id), qtext(command, "text"));
        } else {
            return fail(QStringLiteral("unknown"));
        }
        say(QStringLiteral("done %1 %2").arg(action, id));
    } catch (const std::exception &failure) {
        fail(QString::fromUtf8(failure.what()));
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A simulated phone that links the Velorin desktop"));
    parser.addHelpOption();
    const QCommandLineOption relayOption(QStringLiteral("relay-port"), QStringLiteral("Port of the test relay."),
                                         QStringLiteral("port"));
    const QCommandLineOption phoneOption(QStringLiteral("phone"), QStringLiteral("The user's phone number."),
                                         QStringLiteral("digits"), QStringLiteral("420700000001"));
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("The user's name."),
                                        QStringLiteral("name"), QStringLiteral("Jana Nováková"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"),
                                         QStringLiteral("The contacts neither write first nor answer."));
    parser.addOptions({relayOption, phoneOption, nameOption, quietOption});
    parser.process(application);

    const auto port = velorin::ServerEndpoint::parseLoopbackPort(parser.value(relayOption));
    if (!port.port) {
        std::fprintf(stderr, "velorin_simulated_phone: --relay-port: %s\n",
                     qPrintable(port.error.isEmpty() ? QStringLiteral("missing") : port.error));
        return 2;
    }
    const QUrl relay = velorin::ServerEndpoint::loopback(*port.port).webSocketUrl();
    const QString userPhone = parser.value(phoneOption);
    QTemporaryDir work;
    const QString shot = QDir(work.path()).filePath(QStringLiteral("screen.png"));
    if (!velorin::test::saveScreen(shot)) {
        std::fprintf(stderr, "velorin_simulated_phone: the screen cannot be read here (an X display is needed)\n");
        return 1;
    }

    QStringList contactPhones;
    for (const auto &contact : contacts()) contactPhones.append(QString::fromLatin1(contact.phone));
    auto phone = registered(relay, userPhone, contactPhones, work.path());
    if (!phone) {
        std::fprintf(stderr, "velorin_simulated_phone: the relay at %s did not take the phone\n", qPrintable(relay.toString()));
        return 1;
    }
    const bool quiet = parser.isSet(quietOption);
    std::vector<std::unique_ptr<SimulatedDevice>> others;
    std::map<QString, SimulatedDevice *> byPhone;
    // Calls run on GStreamer with the test sources, on the loopback interface.
    auto webrtc = std::make_shared<velorin::host::GstWebRtc>(true);
    std::vector<std::unique_ptr<SimulatedCallPeer>> callPeers;
    std::map<QString, SimulatedCallPeer *> callsByPhone;
    QHash<QString, KnownMessages> known;
    for (const auto &phoneOfContact : contactPhones) {
        auto contact = registered(relay, phoneOfContact, {userPhone}, work.path());
        if (!contact) return 1;
        auto calls = std::make_unique<SimulatedCallPeer>(*contact, *port.port, webrtc, kRingBeforeAnswer);
        QObject::connect(calls.get(), &SimulatedCallPeer::event, &application,
                         [phoneOfContact](const QString &line) { say(phoneOfContact + QStringLiteral(" call ") + line); });
        followTheUser(*contact, *calls, userPhone, known[phoneOfContact], quiet);
        byPhone[phoneOfContact] = contact.get();
        callsByPhone[phoneOfContact] = calls.get();
        callPeers.push_back(std::move(calls));
        others.push_back(std::move(contact));
    }
    say(QStringLiteral("registered %1 and %2 contacts; looking for the QR code on the screen").arg(userPhone).arg(others.size()));

    QSet<QString> answered;
    SimulatedDevice::LinkPayload link;
    link.name = parser.value(nameOption);
    while (!desktopIsLinked(*phone)) {
        if (velorin::test::saveScreen(shot)) {
            for (const auto &code : velorin::test::readQrCodes(shot)) {
                const auto sessionId = sessionIdOf(code);
                if (!sessionId || answered.contains(*sessionId)) continue;
                answered.insert(*sessionId);
                phone->completeDeviceLink(code, link);
                say(QStringLiteral("scanned the code and sent the link"));
            }
            QFile::remove(shot);
        }
        velorin::test::waitUntil([] { return false; }, 1s);
    }
    say(QStringLiteral("the desktop is linked; the contacts write"));

    if (!quiet)
        for (std::size_t i = 0; i < others.size(); ++i)
            for (const auto &message : contacts()[i].messages) send(*others[i], userPhone, message);

    QFile input;
    input.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Text);
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &application, [&] {
        const QByteArray line = input.readLine();
        if (line.isEmpty()) {
            // The driving test closed its end: nothing more will come.
            commands.setEnabled(false);
            return;
        }
        runCommand(byPhone, callsByPhone, known, QString::fromUtf8(line).trimmed());
    });
    say(QStringLiteral("running; the contacts answer what the user sends them and take commands (Ctrl+C ends)"));
    return application.exec();
}
