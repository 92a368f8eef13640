// The user's phone as a program of its own, for trying the program on one
// machine against the test relay. It registers the phone and three of its
// contacts, then looks at the screen for the desktop's QR code as a phone's
// camera would and completes the device link with the first code it has not
// answered yet. Once the linked desktop has published its prekeys, the
// contacts write to the user, so the chat list has content; they stay online
// and answer every message the user sends them.

#include "core/config/server_endpoint.h"
#include "core/crypto/crypto_utils.h"
#include "support/device/simulated_device.h"
#include "support/screen_qr.h"
#include "support/wait_for.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

using velorin::test::SimulatedDevice;
using namespace std::chrono_literals;

constexpr const char *kPhoneDevice = "phone-1";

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

// Answers the user's messages to `contact`, outside the frame handler:
// sealing waits for the relay.
void answerTheUser(SimulatedDevice &contact, const QString &userPhone) {
    contact.onOtherFrame = [&contact, userPhone](const velorin::test::RelayJson &frame) {
        if (frame.value("type", std::string()) != "message" ||
            QString::fromStdString(frame.value("from", std::string())) != userPhone)
            return;
        QTimer::singleShot(500, &contact.client(),
                           [&contact, userPhone] { send(contact, userPhone, QStringLiteral("Got it, thanks!")); });
    };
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
    parser.addOptions({relayOption, phoneOption, nameOption});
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
    std::vector<std::unique_ptr<SimulatedDevice>> others;
    for (const auto &phoneOfContact : contactPhones) {
        auto contact = registered(relay, phoneOfContact, {userPhone}, work.path());
        if (!contact) return 1;
        answerTheUser(*contact, userPhone);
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

    for (std::size_t i = 0; i < others.size(); ++i)
        for (const auto &text : contacts()[i].messages) send(*others[i], userPhone, text);
    say(QStringLiteral("running; the contacts answer what the user sends them (Ctrl+C ends)"));
    return application.exec();
}
