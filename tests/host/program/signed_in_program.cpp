#include "signed_in_program.h"

#include "core/crypto/crypto_utils.h"
#include "data/local/app_database.h"
#include "data/local/database_encryption_key.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "screen_text.h"
#include "support/device/simulated_device.h"
#include "support/relay/relay_server.h"
#include "support/screen_qr.h"
#include "support/wait_for.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QHash>
#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace std::chrono_literals;

namespace velorin::host {

namespace {

// xdotool types a character the keymap lacks by mapping it onto a spare key
// only for the moment of its press: a program slow to read the press then
// finds the key unmapped and loses the character. Each such character gets a
// spare key of its own instead, kept until the display ends.
void giveKeysTo(const QString &text) {
    static QHash<QString, QSet<char32_t>> mappedOnDisplay;
    QSet<char32_t> &mapped = mappedOnDisplay[qEnvironmentVariable("DISPLAY")];
    QList<char32_t> missing;
    for (char32_t character : text.toUcs4())
        if (character > 0x7e && !mapped.contains(character) && !missing.contains(character)) missing.append(character);
    if (missing.isEmpty()) return;
    static const QRegularExpression spareKey(QStringLiteral(R"(^keycode\s+(\d+) =\s*$)"),
                                             QRegularExpression::MultilineOption);
    const QString keymap = runTool(QStringLiteral("xmodmap"), {QStringLiteral("-pke")}).text;
    QStringList expressions;
    for (auto key = spareKey.globalMatch(keymap); key.hasNext() && !missing.isEmpty();) {
        const char32_t character = missing.takeFirst();
        expressions << QStringLiteral("-e") << QStringLiteral("keycode %1 = U%2")
                                                    .arg(key.next().captured(1))
                                                    .arg(uint(character), 4, 16, QLatin1Char('0'));
        mapped.insert(character);
    }
    if (!expressions.isEmpty()) runTool(QStringLiteral("xmodmap"), expressions);
}

const QString kUserPhone = QStringLiteral("420700000001");
const QString kPhoneDevice = QStringLiteral("phone-1");
// The list column of the wide layout.
constexpr int kListWidth = 440;
constexpr int kHeaderHeight = 56;
// The dialogs are narrower and lower than this, their title starting this
// far right of their edge.
constexpr int kDialogMargin = 40;
constexpr int kDialogWidth = 460;
constexpr int kDialogHeight = 560;
// The add button floats within this height of the window's bottom.
constexpr int kAddButtonArea = 100;
// A switch ends its row in a dialog, within this far above and below the
// row's text and this far inside the window's right edge; its thumb is
// drawn at least this light.
constexpr int kSwitchRowMargin = 12;
constexpr int kDialogEdge = 8;
constexpr int kSwitchLightness = 150;
// The height of the window's bottom where notices show.
constexpr int kNoticeArea = 120;
// The light box of a notice, at least some 250 × 40 px; the dark screen
// around it holds far fewer light pixels, in its light text.
constexpr int kNoticeBoxPixels = 10000;
// Frames of the notice are grabbed this often.
constexpr std::chrono::milliseconds kGrabInterval{150};
// The profile editor's photo, a circle 96 px wide, stands within this far
// above the hint under it, centred on it.
constexpr int kPhotoAboveHint = 130;
constexpr int kPhotoHalfWidth = 70;

bool isLight(QRgb pixel, int lightness) {
    return qRed(pixel) >= lightness && qGreen(pixel) >= lightness && qBlue(pixel) >= lightness;
}

int lightPixels(const QImage &frame) {
    int light = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (qGray(frame.pixel(x, y)) >= 200) ++light;
    return light;
}

// Tells when an area of the screen shows something new. Looks at most every
// `kLookInterval`, so that a wait does not keep a core busy grabbing.
class ScreenChanges {
public:
    explicit ScreenChanges(QRect area) : m_area(area) {}

    // True at the first look and whenever the pixels differ from the last look.
    bool changed() {
        if (m_sinceLook.isValid() && m_sinceLook.elapsed() < kLookInterval.count()) return false;
        m_sinceLook.start();
        const QImage now = grabScreen().copy(m_area);
        if (!m_last.isNull() && now == m_last) return false;
        m_last = now;
        return true;
    }

private:
    static constexpr std::chrono::milliseconds kLookInterval{200};
    QRect m_area;
    QImage m_last;
    QElapsedTimer m_sinceLook;
};

} // namespace

std::optional<LinkOffer> offerOnScreen(const QString &name) {
    const QString shot = saveScreenAs(name);
    if (shot.isEmpty()) return std::nullopt;
    for (const auto &code : test::readQrCodes(shot)) {
        const auto offer = nlohmann::ordered_json::parse(code.toStdString(), nullptr, false);
        if (offer.is_object() && offer.size() == 2 && offer.contains("sessionId") && offer["sessionId"].is_string() &&
            offer.contains("ephemeralPublicKey") && offer["ephemeralPublicKey"].is_string())
            return LinkOffer{code, QString::fromStdString(offer["sessionId"].get<std::string>())};
    }
    return std::nullopt;
}

std::optional<LinkOffer> waitForOffer(const QString &name, std::chrono::milliseconds limit) {
    std::optional<LinkOffer> offer;
    // Keeps the first code read: the wait asks its condition once more after
    // it held, and that read of the screen could find nothing.
    test::waitUntil(
        [&] {
            if (!offer) offer = offerOnScreen(name);
            return offer.has_value();
        },
        limit);
    return offer;
}

const std::vector<SignedInProgram::Contact> &SignedInProgram::contacts() {
    static const std::vector<Contact> list = {
        {QStringLiteral("420700000101"), QStringLiteral("Petra"), QStringLiteral("Are we still on for Friday?")},
        {QStringLiteral("420700000102"), QStringLiteral("Marek"), QStringLiteral("The slides are ready.")},
    };
    return list;
}

SignedInProgram::SignedInProgram() = default;
SignedInProgram::~SignedInProgram() = default;

void SignedInProgram::TearDown() {
    if (m_program) stop(*m_program);
    if (m_contactProgram) stop(*m_contactProgram);
    m_contactKeyring.reset();
    m_contacts.clear();
    m_phone.reset();
    m_relay.reset();
    WholeProgram::TearDown();
}

void SignedInProgram::signIn(const std::function<void(test::RelayServer &)> &scriptRelay,
                             const std::function<void()> &beforeLink) {
    ASSERT_NO_FATAL_FAILURE(startKeyring());
    m_relay = std::make_unique<test::RelayServer>();
    ASSERT_TRUE(m_relay->listen());
    // The log holds the frame by the time it is announced.
    QObject::connect(m_relay.get(), &test::RelayServer::frameReceived, m_relay.get(), [this](int, const QString &type) {
        const auto &entry = m_relay->frameLog().back();
        if (entry.value("account", "") == kUserPhone.toStdString() && entry.value("device", "") != kPhoneDevice.toStdString())
            ++m_programFrames[type];
    });
    setVariable(QStringLiteral("VELORIN_LOOPBACK_SERVER_PORT"), QString::number(m_relay->port()));

    QStringList contactPhones;
    for (const auto &contact : contacts()) contactPhones.append(contact.phone);
    // The devices store their media with the relay as the program's uploads end up there.
    const auto storeMedia = [relay = m_relay.get()](const QString &name, const QByteArray &sealed) {
        relay->putUpload(name, sealed);
        return relay->restBase() + QStringLiteral("/api/uploads/") + name;
    };
    // They fetch what the program uploaded from there too.
    const auto fetchMedia = [relay = m_relay.get()](const QString &address) {
        const QString prefix = relay->restBase() + QStringLiteral("/api/uploads/");
        if (!address.startsWith(prefix)) return QByteArray();
        const QString name = address.mid(prefix.size());
        for (const auto &file : relay->uploads())
            if (file.name == name) return file.data;
        return QByteArray();
    };
    m_phone = std::make_unique<test::SimulatedDevice>(m_relay->url(), kUserPhone, kPhoneDevice,
                                                      CryptoUtils::generateKeyPair(), m_devicesFolder.path());
    m_phone->storeMedia = storeMedia;
    m_phone->fetchMedia = fetchMedia;
    ASSERT_TRUE(m_phone->registerDevice(contactPhones));
    ASSERT_TRUE(m_phone->publishPrekeys());
    for (const auto &contact : contacts()) {
        auto device = std::make_unique<test::SimulatedDevice>(m_relay->url(), contact.phone, kPhoneDevice,
                                                              CryptoUtils::generateKeyPair(), m_devicesFolder.path());
        device->setName(contact.name);
        device->storeMedia = storeMedia;
        device->fetchMedia = fetchMedia;
        ASSERT_TRUE(device->registerDevice({kUserPhone}));
        ASSERT_TRUE(device->publishPrekeys());
        m_contacts.push_back(std::move(device));
    }

    if (scriptRelay) scriptRelay(*m_relay);
    m_program = startProgram();
    m_window = waitForActiveWindow(0);
    ASSERT_FALSE(m_window.isEmpty());
    if (beforeLink) {
        ASSERT_NO_FATAL_FAILURE(beforeLink());
    }
    const auto offer = waitForOffer(QStringLiteral("program_sign_in_qr"));
    ASSERT_TRUE(offer) << "no pairing offer on the screen";
    test::SimulatedDevice::LinkPayload link;
    link.name = QStringLiteral("Jana");
    m_phone->completeDeviceLink(offer->text, link);
    // Linked once the relay holds prekeys of a second device of the account:
    // messages to the user are sealed for it from then on.
    ASSERT_TRUE(test::waitUntil([&] { return m_programFrames.value(QStringLiteral("publish-prekeys")) > 0; }, kScreenLimit))
        << "the program never published its prekeys";
    EXPECT_TRUE(m_phone->devicesOf(kUserPhone).size() > 1) << "the relay lists no second device of the account";
}

QString SignedInProgram::signInContactProgram(std::size_t contactIndex) {
    const QString account = contacts().at(contactIndex).phone;
    m_contactHome = std::make_unique<QTemporaryDir>();
    auto environment = environmentAt(m_contactHome->path());
    m_contactKeyring = std::make_unique<PrivateKeyring>();
    m_contactKeyring->start(environment);
    if (::testing::Test::HasFatalFailure()) return {};
    auto published = std::make_shared<int>(0);
    const auto counting =
        QObject::connect(m_relay.get(), &test::RelayServer::frameReceived, m_relay.get(), [this, account, published](int, const QString &type) {
            const auto &entry = m_relay->frameLog().back();
            if (type == QLatin1String("publish-prekeys") && entry.value("account", "") == account.toStdString() &&
                entry.value("device", "") != kPhoneDevice.toStdString())
                ++*published;
        });
    const QStringList before = programWindows().mainWindows;
    m_contactProgram = startProgramWith(environment);
    QString window;
    test::waitUntil(
        [&] {
            for (const auto &shown : programWindows().mainWindows)
                if (!before.contains(shown) && isViewable(shown)) window = shown;
            return !window.isEmpty();
        },
        30s);
    const auto offer = window.isEmpty() ? std::nullopt : waitForOffer(QStringLiteral("program_contact_sign_in_qr"));
    if (offer) {
        test::SimulatedDevice::LinkPayload link;
        link.name = contacts().at(contactIndex).name;
        contact(contactIndex).completeDeviceLink(offer->text, link);
        test::waitUntil([&] { return *published > 0; }, kScreenLimit);
    }
    QObject::disconnect(counting);
    return *published > 0 ? window : QString();
}

void SignedInProgram::startAgain(const QStringList &arguments) {
    stop(*m_program);
    m_program = startProgram(arguments);
    m_window = waitForActiveWindow(0);
    ASSERT_FALSE(m_window.isEmpty()) << "the program started again showed no window";
}

bool SignedInProgram::waitForDeliveryAcks(int count) {
    return test::waitUntil([&] { return m_programFrames.value(QStringLiteral("delivery-ack")) >= count; }, kScreenLimit);
}

bool SignedInProgram::waitForStoredRows(const QString &table, int rows, const QString &condition) {
    // Each look starts a reader process: one a second is plenty.
    // Once seen, the rows count as stored: the wait asks its condition once
    // more at the end, and a look skipped then must not undo what was seen.
    QElapsedTimer sinceLook;
    bool stored = false;
    test::waitUntil(
        [&] {
            if (!stored && (!sinceLook.isValid() || sinceLook.elapsed() >= 1000)) {
                sinceLook.start();
                stored = storedRows(table, condition) == rows;
            }
            return stored;
        },
        kScreenLimit);
    return stored;
}

bool SignedInProgram::contactsWrite() {
    // Each writes once the program confirmed the message before, in a later
    // second: the relay stamps a message as it takes it, the program keeps a
    // chat's last time to the second, and two messages of one second (or
    // overtaking each other on a busy machine) have no order.
    for (std::size_t i = 0; i < m_contacts.size(); ++i) {
        const int confirmed = m_programFrames.value(QStringLiteral("delivery-ack"));
        send(*m_contacts[i], kUserPhone, contacts()[i].message);
        if (!waitForDeliveryAcks(confirmed + 1)) return false;
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        test::waitUntil([&] { return QDateTime::currentSecsSinceEpoch() > second; }, 2s);
    }
    return true;
}

void SignedInProgram::send(test::SimulatedDevice &from, const QString &to, const QString &text) {
    test::SimulatedDevice::Chat chat;
    chat.text = text;
    from.sendChat(to, chat);
}

std::vector<test::RelayJson> SignedInProgram::framesFromUser(std::size_t contactIndex, const QString &type) {
    std::vector<test::RelayJson> frames;
    for (const auto &frame : contact(contactIndex).client().framesOfType(type))
        if (QString::fromStdString(frame.value("from", std::string())) == userPhone()) frames.push_back(frame);
    return frames;
}

std::vector<test::SimulatedDevice::Received> SignedInProgram::receivedFromUser(std::size_t contactIndex) {
    auto &opened = m_opened[contactIndex];
    for (const auto &frame : framesFromUser(contactIndex, QStringLiteral("message"))) {
        if (opened.contains(QString::fromStdString(frame.value("messageId", std::string())))) continue;
        if (auto message = contact(contactIndex).openMessage(frame)) opened.insert(message->messageId, *message);
    }
    return {opened.cbegin(), opened.cend()};
}

const QString &SignedInProgram::userPhone() {
    return kUserPhone;
}

QString SignedInProgram::dataFolder(const QString &home) const {
    return QDir(home.isEmpty() ? this->home() : home).filePath(QStringLiteral(".local/share/Velorin/Velorin"));
}

QJsonObject SignedInProgram::storedPreferences() const {
    QFile file(QDir(dataFolder()).filePath(QStringLiteral("shared_preferences.json")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::optional<int> SignedInProgram::storedRows(const QString &table, const QString &condition) {
    // The keyring answers on the private bus of this run.
    qputenv("DBUS_SESSION_BUS_ADDRESS", variable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).toLocal8Bit());
    KeychainSecureStorage keyring;
    const auto key = test::waitFor(keyring.read(QString::fromLatin1(DatabaseEncryptionKey::kSecureStoreEntry)), 20s);
    if (!key.found()) return std::nullopt;
    const auto read = runTool(QStringLiteral("sqlcipher"),
                              {QDir(dataFolder()).filePath(QString::fromLatin1(AppDatabase::kFileName)),
                               QStringLiteral("PRAGMA key = '%1'; SELECT count(*) FROM %2%3;")
                                   .arg(key.value, table,
                                        condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition)});
    const QStringList lines = read.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    bool number = false;
    const int rows = lines.isEmpty() ? 0 : lines.last().trimmed().toInt(&number);
    if (!number) return std::nullopt;
    return rows;
}

QRect SignedInProgram::windowArea() const {
    return screenAreaOf(m_window);
}

QRect SignedInProgram::listArea() const {
    const QRect window = windowArea();
    return QRect(window.left(), window.top(), std::min(kListWidth, window.width()), window.height());
}

QRect SignedInProgram::listRowsArea() const {
    return listArea().adjusted(0, kHeaderHeight, 0, 0);
}

std::optional<QPoint> SignedInProgram::settingsButton(const QString &screenshot) const {
    const QRect list = listArea();
    return rightmostIcon(screenshot, QRect(list.left(), list.top(), list.width(), kHeaderHeight));
}

std::optional<QPoint> SignedInProgram::addButton(const QString &screenshot) const {
    const QRect list = listArea();
    return rightmostIcon(screenshot, QRect(list.left(), list.bottom() - kAddButtonArea, list.width(), kAddButtonArea));
}

void SignedInProgram::type(const QString &text) {
    giveKeysTo(text);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text}, 30s);
}

void SignedInProgram::key(const QString &keys) {
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

std::optional<QPoint> SignedInProgram::rightmostIcon(const QString &screenshot, const QRect &area, int lightness) {
    const auto icons = iconsFromRight(screenshot, area, lightness);
    if (icons.isEmpty()) return std::nullopt;
    return icons.first();
}

QList<QPoint> SignedInProgram::iconsFromRight(const QString &screenshot, const QRect &area, int lightness) {
    const QImage screen(screenshot);
    const QRect region = area.intersected(screen.rect());
    auto lightRowsIn = [&](int x) {
        QList<int> rows;
        for (int y = region.top(); y <= region.bottom(); ++y)
            if (isLight(screen.pixel(x, y), lightness)) rows.append(y);
        return rows;
    };
    QList<QPoint> icons;
    int right = region.right();
    while (right >= region.left()) {
        while (right >= region.left() && lightRowsIn(right).isEmpty()) --right;
        if (right < region.left()) break;
        // An icon ends where a few columns in a row hold nothing light.
        QRect icon;
        int x = right;
        for (int empty = 0; x >= region.left() && empty < 4; --x) {
            const auto rows = lightRowsIn(x);
            empty = rows.isEmpty() ? empty + 1 : 0;
            for (int y : rows) icon |= QRect(x, y, 1, 1);
        }
        icons.append(icon.center());
        right = x;
    }
    return icons;
}

bool SignedInProgram::waitForScreen(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
    ScreenChanges screen(windowArea());
    // Once it held, it holds: the wait asks once more at the end, when the
    // screen has most likely not changed since.
    bool held = false;
    test::waitUntil([&] { return held = held || (screen.changed() && condition()); }, limit);
    return held;
}

std::optional<QRect> SignedInProgram::waitForPhrase(const QString &phrase, const QString &name, QRect area) {
    const QRect where = area.isEmpty() ? windowArea() : area;
    std::optional<QRect> found;
    waitForScreen([&] {
        const QString shot = saveScreenAs(name);
        if (shot.isEmpty()) return false;
        found = findPhrase(wordsOnScreen(shot, where), phrase);
        return found.has_value();
    });
    return found;
}

bool SignedInProgram::clickPhraseUntil(const QString &phrase, const QString &name, const std::function<bool()> &after,
                                       QRect area) {
    // A click can reach the window before the row under it takes input:
    // clicked again while the phrase still shows and the click took no effect.
    for (int click = 0; click < kClicks; ++click) {
        const auto at = waitForPhrase(phrase, name, area);
        if (!at) return false;
        clickAt(at->center());
        if (waitForScreen(after, kClickEffectLimit)) return true;
    }
    return false;
}

bool SignedInProgram::shows(const QString &phrase, const QString &name, QRect area) {
    const QString shot = saveScreenAs(name);
    return !shot.isEmpty() && findPhrase(wordsOnScreen(shot, area.isEmpty() ? windowArea() : area), phrase).has_value();
}

bool SignedInProgram::clickUntil(const std::function<std::optional<QPoint>(const QString &screenshot)> &target,
                                 const QString &name, const std::function<bool()> &after) {
    for (int click = 0; click < kClicks; ++click) {
        std::optional<QPoint> at;
        waitForScreen([&] {
            const QString shot = saveScreenAs(name);
            return !shot.isEmpty() && (at = target(shot)).has_value();
        });
        if (!at) return false;
        clickAt(*at);
        if (waitForScreen(after, kClickEffectLimit)) return true;
    }
    return false;
}

std::optional<QRect> SignedInProgram::clickButtonUntilShown(
    const std::function<std::optional<QPoint>(const QString &screenshot)> &button, const QString &phrase,
    const QString &name, QRect area) {
    const QRect where = area.isEmpty() ? windowArea() : area;
    std::optional<QRect> found;
    const auto findIn = [&](const QString &shot) {
        return !shot.isEmpty() && (found = findPhrase(wordsOnScreen(shot, where), phrase)).has_value();
    };
    for (int click = 0; click < kClicks; ++click) {
        const QString shot = saveScreenAs(name);
        if (findIn(shot)) return found;
        if (const auto place = button(shot)) clickAt(*place);
        if (waitForScreen([&] { return findIn(saveScreenAs(name)); }, kClickEffectLimit)) return found;
    }
    return std::nullopt;
}

void SignedInProgram::openDrawer(const QString &name, const QString &lastRow) {
    // Once the drawer's last row shows, the drawer is open.
    if (!clickButtonUntilShown([&](const QString &shot) { return settingsButton(shot); }, lastRow, name))
        FAIL() << "the settings button opened no drawer";
}

void SignedInProgram::openAddMenu(const QString &entry, const QString &name) {
    if (!clickButtonUntilShown([&](const QString &shot) { return addButton(shot); }, entry, name))
        FAIL() << "the add button opened no menu";
}

std::optional<QRect> SignedInProgram::profilePhoto(const QString &row, const QString &hint, const QString &name) {
    std::optional<QRect> below;
    const bool opened = clickPhraseUntil(row, name + QStringLiteral("_opener"), [&] {
        const QString shot = saveScreenAs(name);
        return (below = findPhrase(wordsOnScreen(shot, windowArea()), hint)).has_value();
    });
    if (!opened) return std::nullopt;
    return QRect(below->center().x() - kPhotoHalfWidth, below->top() - kPhotoAboveHint, 2 * kPhotoHalfWidth,
                 kPhotoAboveHint);
}

QByteArray SignedInProgram::jpegOf(const QColor &colour) {
    QImage image(480, 480, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

void SignedInProgram::putPicture(const QString &fileName, QSize size, QRgb color, const QString &home) {
    const QString pictures = QDir(home.isEmpty() ? this->home() : home).filePath(QStringLiteral("Pictures"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(color);
    ASSERT_TRUE(picture.save(QDir(pictures).filePath(fileName), "JPEG", 95));
}

bool SignedInProgram::circleShows(const QRect &circle, QRgb color, const QString &name) {
    // How far a channel may stray from the colour once the picture was made
    // smaller, compressed again and scaled into the circle.
    constexpr int kTolerance = 24;
    // The circle is 96 px wide (some 7200 px): most of it must show.
    constexpr int kMostOfTheCircle = 5000;
    const QString shot = saveScreenAs(name);
    return !shot.isEmpty() && pixelsOfColor(QImage(shot), circle, color, kTolerance) >= kMostOfTheCircle;
}

bool SignedInProgram::chooseFile(const QString &option, const QString &fileName, const QString &name) {
    if (!clickPhraseUntil(option, name + QStringLiteral("_opener"), [&] { return !isActive(m_window); })) return false;
    return chooseInFileDialog(fileName, name);
}

bool SignedInProgram::chooseInFileDialog(const QString &fileName, const QString &name) {
    // The file name field has the focus; a first Return may only take the
    // completion offered for what was typed. Each Return is pressed only
    // while the dialog still has the keyboard, so none reaches the window
    // under it.
    type(fileName);
    saveScreenAs(name);
    return test::waitUntil(
        [&] {
            if (isActive(m_window)) return true;
            runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
            return test::waitUntil([&] { return isActive(m_window); }, 10s);
        },
        kClickEffectLimit);
}

std::optional<QRect> SignedInProgram::openDialog(const QString &phrase, const QString &title, const QString &name) {
    std::optional<QRect> titleBox;
    const bool opened = clickPhraseUntil(phrase, name + QStringLiteral("_opener"), [&] {
        const QString shot = saveScreenAs(name);
        return (titleBox = findPhrase(wordsOnScreen(shot, windowArea()), title)).has_value();
    });
    if (!opened) return std::nullopt;
    return QRect(titleBox->left() - kDialogMargin, titleBox->top() - kDialogMargin / 2, kDialogWidth, kDialogHeight);
}

void SignedInProgram::switchOn(const QString &drawerRow, const QString &switchLabel, const QString &name,
                               const std::function<void()> &confirm) {
    ASSERT_NO_FATAL_FAILURE(openDrawer(name + QStringLiteral("_drawer")));
    const QString dialog = name + QStringLiteral("_dialog");
    ASSERT_TRUE(clickPhraseUntil(drawerRow, dialog + QStringLiteral("_opener"), [&] { return shows(switchLabel, dialog); }))
        << "the dialog of " << drawerRow.toStdString() << " did not open";
    const auto row = waitForPhrase(switchLabel, dialog);
    ASSERT_TRUE(row);
    const QRect window = windowArea();
    const auto toggle = rightmostIcon(screenshotPath(dialog),
                                      QRect(row->right(), row->top() - kSwitchRowMargin,
                                            window.right() - kDialogEdge - row->right(),
                                            row->height() + 2 * kSwitchRowMargin),
                                      kSwitchLightness);
    ASSERT_TRUE(toggle) << "no switch in the row " << switchLabel.toStdString();
    clickAt(*toggle);
    saveScreenAs(name + QStringLiteral("_switched_on"));
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Done"), dialog + QStringLiteral("_done"),
                                 [&] { return !shows(switchLabel, dialog + QStringLiteral("_closed")); }))
        << "the dialog did not close";
    if (confirm) {
        ASSERT_NO_FATAL_FAILURE(confirm());
    }
    // Back (Esc) closes the drawer.
    const QDeadlineTimer deadline(kClickEffectLimit);
    while (shows(QStringLiteral("Support development"), name + QStringLiteral("_drawer_closing"))) {
        ASSERT_FALSE(deadline.hasExpired()) << "the drawer stayed open";
        key(QStringLiteral("Escape"));
    }
}

bool SignedInProgram::noticeAfter(const std::function<void()> &cause, const QStringList &phrases, const QString &name) {
    // The bottom is grabbed from the cause until a light box has come and
    // gone, and those frames are read afterwards: reading one takes longer
    // than the notice stays.
    const QRect window = windowArea();
    const QRect bottom(window.left(), window.bottom() - kNoticeArea, window.width(), kNoticeArea);
    cause();
    QList<QImage> withBox;
    QElapsedTimer sinceGrab;
    test::waitUntil(
        [&] {
            if (sinceGrab.isValid() && sinceGrab.elapsed() < kGrabInterval.count()) return false;
            sinceGrab.start();
            QImage frame = grabScreen().copy(bottom);
            const bool box = lightPixels(frame) >= kNoticeBoxPixels;
            if (box && (withBox.isEmpty() || frame != withBox.last())) withBox.append(std::move(frame));
            return !box && !withBox.isEmpty();
        },
        kScreenLimit);
    for (const auto &frame : std::as_const(withBox)) {
        const QString shot = screenshotPath(name);
        if (!frame.save(shot, "PNG")) continue;
        const auto words = wordsOnScreen(shot, frame.rect(), Ink::Dark);
        if (std::all_of(phrases.cbegin(), phrases.cend(),
                        [&](const QString &phrase) { return findPhrase(words, phrase).has_value(); }))
            return true;
    }
    return false;
}

} // namespace velorin::host
