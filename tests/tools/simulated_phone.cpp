// The user's phone as a program of its own, for trying the program on one
// machine against the test relay. It registers the phone and three of its
// contacts, then looks at the screen for the desktop's QR code as a phone's
// camera would and completes the device link with the first code it has not
// answered yet. Once the desktop it linked has published its prekeys, the
// contacts write to the user, so the chat list has content; they stay online
// and answer every message the user sends them, in the chat it was sent in.
// A call from the user rings a contact for a few seconds and is answered
// with the test sources (a tone, and colour bars for a camera); the call ends
// when the user hangs up.
//
// With --state the phone keeps its own and its contacts' keys and sessions in
// a folder and, started again over it, goes on with them: a desktop it linked
// before goes on reading what they write.
//
// Whole-program checks drive the contacts from the other side through the
// standard input, and a person through the named pipe given with --commands,
// one JSON object each, as it completes, with or without a line ending
// (ids are message ids):
//   {"do":"send","from":P,"to":R,"text":T[,"replyTo":ID][,"id":ID][,"photo":FILE]}
//   {"do":"typing","from":P,"to":R,"typing":true|false}
//   {"do":"presence","from":P,"online":true|false}
//   {"do":"react","from":P,"to":R,"id":ID,"emoji":E}
//   {"do":"edit","from":P,"to":R,"id":ID,"text":T}   (a message P sent)
//   {"do":"delete","from":P,"to":R,"id":ID}
//   {"do":"pin","from":P,"to":R,"id":ID,"pinned":true|false}
//   {"do":"call","from":P,"to":R,"video":true|false}   (rings the user)
// P is a contact's phone, R a phone or group id, FILE a picture sent as
// the message's photo (stored with the relay as the app stores it). Each
// command is answered on the standard output with "[simulated phone] done
// <do> <id>" or "[simulated phone] failed <do>: <why>"; each message a contact receives
// from the user is told as "[simulated phone] received {...}" (a JSON
// object with from, to, id, text and replyTo), one it cannot open as
// "[simulated phone] <P> could not open message <id> from <user>: <why>",
// and each edit, reaction, pin or delete as "[simulated phone] got <type>
// {frame}", and each step of a contact's call as "[simulated phone] <P> call
// <ringing|answered|calling|connected|ended> <peer>". With --quiet
// the contacts neither write first nor answer.

#include "core/config/server_endpoint.h"
#include "core/crypto/crypto_utils.h"
#include "plugins/webrtc/gst_webrtc.h"
#include "support/device/command_reader.h"
#include "support/device/relay_media_upload.h"
#include "support/device/simulated_call_peer.h"
#include "support/device/simulated_contact.h"
#include "support/device/simulated_device.h"
#include "support/screen_qr.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using velorin::test::SimulatedCallPeer;
using velorin::test::SimulatedContact;
using velorin::test::SimulatedDevice;

constexpr const char *kPhoneDevice = "phone-1";
// A contact lets a call ring this long before it answers, so the desktop
// shows it dialling first.
constexpr std::chrono::milliseconds kRingBeforeAnswer{3000};
// How often the phone looks at the screen for the desktop's code: nothing
// tells it when the screen changed.
constexpr std::chrono::milliseconds kScreenLookInterval{1000};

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

// The session id of a pairing offer; none for any other code.
std::optional<QString> sessionIdOf(const QString &code) {
    const auto offer = nlohmann::ordered_json::parse(code.toStdString(), nullptr, false);
    if (!offer.is_object() || !offer.contains("sessionId") || !offer.contains("ephemeralPublicKey") ||
        !offer["sessionId"].is_string())
        return std::nullopt;
    return QString::fromStdString(offer["sessionId"].get<std::string>());
}

using Json = nlohmann::ordered_json;

// The identity key pair of `phone`'s device kept in `stateDir`, made and
// stored (readable by this user only) the first time. None when a stored one
// cannot be read or a new one cannot be stored: a phone that started over
// with new keys would leave every session of the desktop unreadable.
std::optional<velorin::EcKeyPair> identityIn(const QString &stateDir, const QString &phone) {
    const QString path = QDir(stateDir).filePath(phone + QLatin1Char('_') + QLatin1String(kPhoneDevice) +
                                                 QStringLiteral(".identity"));
    QFile stored(path);
    if (stored.exists()) {
        if (!stored.open(QIODevice::ReadOnly)) return std::nullopt;
        const auto keys = Json::parse(stored.readAll().toStdString(), nullptr, false);
        if (!keys.is_object() || !keys.contains("publicKey") || !keys["publicKey"].is_string() ||
            !keys.contains("privateKey") || !keys["privateKey"].is_string())
            return std::nullopt;
        return velorin::EcKeyPair{QString::fromStdString(keys["publicKey"].get<std::string>()),
                                  QString::fromStdString(keys["privateKey"].get<std::string>())};
    }
    const auto made = velorin::CryptoUtils::generateKeyPair();
    Json keys = Json::object();
    keys["publicKey"] = made.publicKey.toStdString();
    keys["privateKey"] = made.privateKey.toStdString();
    const QByteArray text = QByteArray::fromStdString(keys.dump());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text) != text.size() || !file.commit())
        return std::nullopt;
    return made;
}

std::unique_ptr<SimulatedDevice> registered(const QUrl &relay, const QString &phone, const QStringList &contactPhones,
                                            const QString &stateDir) {
    const auto identity = identityIn(stateDir, phone);
    if (!identity) {
        std::fprintf(stderr, "velorin_simulated_phone: the keys of %s cannot be kept in %s\n", qPrintable(phone),
                     qPrintable(stateDir));
        return nullptr;
    }
    auto device = std::make_unique<SimulatedDevice>(relay, phone, QString::fromLatin1(kPhoneDevice), *identity, stateDir);
    if (!device->registerDevice(contactPhones) || !device->publishPrekeys()) {
        std::fprintf(stderr, "velorin_simulated_phone: the relay at %s did not take %s\n", qPrintable(relay.toString()),
                     qPrintable(phone));
        return nullptr;
    }
    return device;
}

// A named pipe at `path`, made when there is none, opened for reading; held
// open for writing too, so a writer that closes it does not end the input.
// -1 when `path` is something else or cannot be made or opened.
int openCommandPipe(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkfifo(name.constData(), 0600) != 0 && errno != EEXIST) return -1;
    struct stat status {};
    if (::stat(name.constData(), &status) != 0 || !S_ISFIFO(status.st_mode)) return -1;
    return ::open(name.constData(), O_RDWR | O_CLOEXEC);
}

// A linked desktop is a device of the user's account other than the phone
// that the relay holds prekeys of: messages can be sealed for it.
// Runs the event loop for `span`, so the relay's frames keep arriving.
void pauseFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

bool desktopIsLinked(SimulatedDevice &phone) {
    for (const auto &device : phone.devicesOf(phone.phone()))
        if (device != QLatin1String(kPhoneDevice)) return true;
    return false;
}

std::string text(const Json &object, const char *key) {
    return object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : std::string();
}

QString qtext(const Json &object, const char *key) {
    return QString::fromStdString(text(object, key));
}

// A contact's device, its side of calls and the contact who answers on it.
struct ContactPhone {
    std::unique_ptr<SimulatedDevice> device;
    std::unique_ptr<SimulatedCallPeer> calls;
    std::unique_ptr<SimulatedContact> contact;
};

// Runs one command; the answer names what was done.
void runCommand(const std::map<QString, ContactPhone> &contactPhones, const QString &line) {
    const auto command = Json::parse(line.toStdString(), nullptr, false);
    const QString action = command.is_object() ? qtext(command, "do") : QString();
    const auto fail = [&action](const QString &why) { say(QStringLiteral("failed %1: %2").arg(action, why)); };
    if (action.isEmpty()) return fail(QStringLiteral("not a command: ") + line);
    const QString from = qtext(command, "from");
    const auto found = contactPhones.find(from);
    if (found == contactPhones.end()) return fail(QStringLiteral("no contact ") + from);
    SimulatedDevice &contact = *found->second.device;
    auto &messages = found->second.contact->known();
    const QString to = qtext(command, "to");
    const QString id = qtext(command, "id");
    try {
        if (action == QLatin1String("send")) {
            SimulatedDevice::Chat chat;
            chat.text = qtext(command, "text");
            if (!qtext(command, "replyTo").isEmpty()) chat.replyToId = qtext(command, "replyTo");
            if (!id.isEmpty()) chat.messageId = id;
            if (const QString photo = qtext(command, "photo"); !photo.isEmpty()) {
                QFile file(photo);
                if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read ") + photo);
                chat.photos.append(SimulatedDevice::Attachment{QFileInfo(photo).fileName(), file.readAll()});
            }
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
            found->second.calls->call(to, command.value("video", false));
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
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Keeps the phone's and its contacts' keys and sessions in this folder and goes on with them "
                       "(default: a temporary folder, forgotten at the end)."),
        QStringLiteral("folder"));
    const QCommandLineOption commandsOption(
        QStringLiteral("commands"),
        QStringLiteral("Also reads commands from this named pipe, made when there is none."), QStringLiteral("pipe"));
    parser.addOptions({relayOption, phoneOption, nameOption, quietOption, stateOption, commandsOption});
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
    const QString stateDir = parser.isSet(stateOption) ? parser.value(stateOption) : work.path();
    if (!QDir().mkpath(stateDir) ||
        !QFile::setPermissions(stateDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        std::fprintf(stderr, "velorin_simulated_phone: --state: %s cannot be made\n", qPrintable(stateDir));
        return 2;
    }
    // What is written to the pipe before the phone runs waits in it.
    const int pipe = parser.isSet(commandsOption) ? openCommandPipe(parser.value(commandsOption)) : -1;
    if (parser.isSet(commandsOption) && pipe < 0) {
        std::fprintf(stderr, "velorin_simulated_phone: --commands: %s is no named pipe\n",
                     qPrintable(parser.value(commandsOption)));
        return 2;
    }
    const QString shot = QDir(work.path()).filePath(QStringLiteral("screen.png"));
    if (!velorin::test::saveScreen(shot)) {
        std::fprintf(stderr, "velorin_simulated_phone: the screen cannot be read here (an X display is needed)\n");
        return 1;
    }

    QStringList contactNumbers;
    for (const auto &contact : contacts()) contactNumbers.append(QString::fromLatin1(contact.phone));
    auto phone = registered(relay, userPhone, contactNumbers, stateDir);
    if (!phone) return 1;
    const bool quiet = parser.isSet(quietOption);
    // Calls run on GStreamer with the test sources, on the loopback interface.
    auto webrtc = std::make_shared<velorin::host::GstWebRtc>(true);
    std::map<QString, ContactPhone> contactPhones;
    for (const auto &number : contactNumbers) {
        ContactPhone entry;
        entry.device = registered(relay, number, {userPhone}, stateDir);
        if (!entry.device) return 1;
        entry.device->storeMedia = velorin::test::uploadToRelay(*entry.device, *port.port, work.path());
        entry.calls = std::make_unique<SimulatedCallPeer>(*entry.device, *port.port, webrtc, kRingBeforeAnswer);
        QObject::connect(entry.calls.get(), &SimulatedCallPeer::event, &application,
                         [number](const QString &line) { say(number + QStringLiteral(" call ") + line); });
        entry.contact = std::make_unique<SimulatedContact>(
            *entry.device, SimulatedContact::Options{.userPhone = userPhone, .quiet = quiet, .tell = say});
        entry.device->onOtherFrame = [calls = entry.calls.get(), contact = entry.contact.get()](const auto &frame) {
            if (!calls->take(frame)) contact->take(frame);
        };
        contactPhones.emplace(number, std::move(entry));
    }
    say(QStringLiteral("registered %1 and %2 contacts").arg(userPhone).arg(contactPhones.size()));

    // A desktop linked in an earlier run goes on as it was; a new one is
    // greeted by the contacts once linked.
    const bool linkedBefore = desktopIsLinked(*phone);
    if (!linkedBefore) say(QStringLiteral("looking for the QR code on the screen"));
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
        pauseFor(kScreenLookInterval);
    }
    if (linkedBefore) {
        say(QStringLiteral("the desktop was linked before"));
    } else {
        say(QStringLiteral("the desktop is linked; the contacts write"));
        if (!quiet)
            for (std::size_t i = 0; i < contacts().size(); ++i)
                for (const auto &message : contacts()[i].messages)
                    contactPhones.at(contactNumbers.at(static_cast<qsizetype>(i))).contact->write(userPhone, message);
    }

    const auto run = [&contactPhones](const QString &line) { runCommand(contactPhones, line); };
    velorin::test::CommandReader typed(STDIN_FILENO, run);
    std::optional<velorin::test::CommandReader> piped;
    if (pipe >= 0) piped.emplace(pipe, run);
    say(QStringLiteral("running; the contacts answer what the user sends them and take commands (Ctrl+C ends)"));
    return application.exec();
}
