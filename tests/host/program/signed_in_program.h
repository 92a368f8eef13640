#pragma once

#include "support/device/simulated_device.h"
#include "whole_program.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velorin::test {
class RelayServer;
} // namespace velorin::test

namespace velorin::host {

// The pairing offer a phone reads off the screen.
struct LinkOffer {
    QString text;
    QString sessionId;
};

// The offer on the screen now, saved as the screenshot `name`: exactly the
// session id and the desktop's ephemeral public key.
std::optional<LinkOffer> offerOnScreen(const QString &name);
std::optional<LinkOffer> waitForOffer(const QString &name, std::chrono::milliseconds limit = std::chrono::seconds(60));

// The program signed in as the user's account: the relay on loopback, the
// user's phone that reads the code off the screen and links the program, and
// contacts of the user who write to it once it is linked.
class SignedInProgram : public WholeProgram {
protected:
    // How long a change the program makes may take to show, read off the
    // screen, on a loaded machine with two cores.
    static constexpr std::chrono::milliseconds kScreenLimit{60000};
    // How long a click may take to show its effect there.
    static constexpr std::chrono::milliseconds kClickEffectLimit{30000};
    // Clicks made on one thing before the check gives up on it.
    static constexpr int kClicks = 3;

    struct Contact {
        QString phone;
        QString name;
        QString message;
    };
    static const std::vector<Contact> &contacts();

    SignedInProgram();
    ~SignedInProgram() override;
    void TearDown() override;

    static const QString &userPhone();

    // Starts everything and signs the program in; `scriptRelay` sets up the
    // relay once the phone and the contacts are registered, before the
    // program first reaches it; `beforeLink` runs once the
    // program's window shows, before the phone looks for the code.
    void signIn(const std::function<void(test::RelayServer &)> &scriptRelay = {},
                const std::function<void()> &beforeLink = {});
    // Ends the signed-in program and starts it again with `arguments`, as a
    // user does: it comes back signed in with what it stored.
    void startAgain(const QStringList &arguments = {});
    // Every contact writes its message to the user, in the order of
    // `contacts()`; answers whether the program confirmed each.
    bool contactsWrite();
    // One chat message from `from` to `to`.
    static void send(test::SimulatedDevice &from, const QString &to, const QString &text);
    test::SimulatedDevice &contact(std::size_t index) { return *m_contacts.at(index); }
    // The user's phone, whose messages the program takes as the user's own.
    test::SimulatedDevice &userDevice() { return *m_phone; }
    // The frames of `type` the contact received from the user so far.
    std::vector<test::RelayJson> framesFromUser(std::size_t contactIndex, const QString &type);
    // Every message the contact received from the user, opened.
    std::vector<test::SimulatedDevice::Received> receivedFromUser(std::size_t contactIndex);
    QProcess &program() { return *m_program; }
    const QString &window() const { return m_window; }
    // The program's own data folder in `home` (the check's fresh home when empty).
    QString dataFolder(const QString &home = {}) const;
    // The preferences the program keeps in its data folder, as on disk now.
    QJsonObject storedPreferences() const;
    // The rows of `table` in the program's database as on disk now (those
    // that meet the SQL `condition` when one is given), read with the key the
    // program keeps in the keyring; none when it cannot be read.
    std::optional<int> storedRows(const QString &table, const QString &condition = {});
    // Waits until `table` holds `rows` rows on disk (that meet `condition`
    // when one is given).
    bool waitForStoredRows(const QString &table, int rows, const QString &condition = {});
    // The relay the program talks to, for what a hostile relay would send.
    test::RelayServer &relay() { return *m_relay; }
    // A second program on the same display, signed in as the account of the
    // contact `contactIndex` and linked to that contact's phone, in a home
    // and with a keyring of its own; answers its main window, empty when it
    // could not be linked.
    QString signInContactProgram(std::size_t contactIndex);
    // The window the screen helpers below read and click in: the program's
    // own until another is named.
    void lookAt(const QString &window) { m_window = window; }

    // The main window's area on the screen.
    QRect windowArea() const;
    // The list of chats: the left column of the wide layout.
    QRect listArea() const;
    // The list's rows, under the header with its title and indicators.
    QRect listRowsArea() const;
    // The settings button: the rightmost light icon of the header row, at
    // the top of the list column.
    std::optional<QPoint> settingsButton(const QString &screenshot) const;
    // The add button: the light plus at the bottom right of the list column.
    std::optional<QPoint> addButton(const QString &screenshot) const;
    // The rightmost icon in `area` of the screenshot drawn at least as light
    // as `lightness` (0–255 in each channel).
    static std::optional<QPoint> rightmostIcon(const QString &screenshot, const QRect &area, int lightness = 200);
    // The centres of the icons in `area` drawn that light, from the right.
    static QList<QPoint> iconsFromRight(const QString &screenshot, const QRect &area, int lightness = 200);
    // Types `text` on the keyboard into the focused field.
    static void type(const QString &text);
    // Presses `keys` ("Return", "ctrl+a") on the keyboard.
    static void key(const QString &keys);
    // Runs `condition`, which reads the screen, at once and again each time
    // the window's pixels have changed since, until it holds or `limit`
    // passes: reading text off the screen takes seconds on a loaded
    // machine, a look at the pixels milliseconds, and an unchanged window
    // reads the same.
    bool waitForScreen(const std::function<bool()> &condition, std::chrono::milliseconds limit = kScreenLimit);
    // Reads the screen until `phrase` stands on it in `area` (the whole
    // window when empty); answers where, the screenshot kept under `name`.
    std::optional<QRect> waitForPhrase(const QString &phrase, const QString &name, QRect area = {});
    // Clicks `phrase` once it stands on the screen, until `after` (which
    // reads the screen) holds; clicks again only when a click changed nothing.
    bool clickPhraseUntil(const QString &phrase, const QString &name, const std::function<bool()> &after,
                          QRect area = {});
    // Clicks the point `target` finds on a new screenshot kept under `name`,
    // until `after` (which reads the screen) holds; clicks again only when a
    // click changed nothing.
    bool clickUntil(const std::function<std::optional<QPoint>(const QString &screenshot)> &target, const QString &name,
                    const std::function<bool()> &after);
    // Whether `phrase` stands on the screen in `area` now.
    bool shows(const QString &phrase, const QString &name, QRect area = {});

    // Opens the settings drawer with the header's settings button until its
    // last row, `lastRow`, shows; the open drawer is kept as the screenshot
    // `name`.
    void openDrawer(const QString &name, const QString &lastRow = QStringLiteral("Support development"));
    // Opens the add button's menu until `entry` shows.
    void openAddMenu(const QString &entry, const QString &name);
    // Clicks the button `button` finds on the screen until `phrase` shows in
    // `area` (the whole window when empty), the screen kept as the
    // screenshot `name`; answers where the phrase stands, none when it never
    // shows.
    std::optional<QRect> clickButtonUntilShown(
        const std::function<std::optional<QPoint>(const QString &screenshot)> &button, const QString &phrase,
        const QString &name, QRect area = {});
    // Clicks the drawer's row `row` until the profile editor shows `hint`
    // under its photo; answers where the photo's circle stands, the editor
    // kept as the screenshot `name`.
    std::optional<QRect> profilePhoto(const QString &row, const QString &hint, const QString &name);
    // A flat photo of `colour`, 480 px square, as a phone sends one.
    static QByteArray jpegOf(const QColor &colour);
    // A flat JPEG of `color` named `fileName` in the Pictures folder of the
    // program's home (`home`, the check's own when empty), where the
    // program's photo dialog opens.
    void putPicture(const QString &fileName, QSize size, QRgb color, const QString &home = {});
    // Whether most of the photo's circle at `circle` is `color` now, the
    // screen kept as `name`.
    bool circleShows(const QRect &circle, QRgb color, const QString &name);
    // Clicks `option` until a file dialog takes the keyboard from the main
    // window, then chooses `fileName` in the folder it opened in by typing
    // the name, as a user does; answers whether the dialog closed. The
    // dialog is kept as the screenshot `name`.
    bool chooseFile(const QString &option, const QString &fileName, const QString &name);
    // Chooses `fileName` (a name in the folder the dialog opened in, or a
    // whole path) in the file dialog that has the keyboard, kept as the
    // screenshot `name`; answers whether the dialog closed.
    bool chooseInFileDialog(const QString &fileName, const QString &name);
    // Clicks `phrase` until the dialog titled `title` shows; answers the
    // area of the dialog under its title, the dialog kept as the screenshot
    // `name`.
    std::optional<QRect> openDialog(const QString &phrase, const QString &title, const QString &name);
    // Whether the dialog titled `title` has gone.
    bool closed(const QString &title, const QString &name) { return !shows(title, name); }
    // Turns on the switch of the row `switchLabel` in the dialog that the
    // drawer's row `drawerRow` opens, closes the dialog with "Done", runs
    // `confirm` (what the switch asks next) when given, and closes the
    // drawer; screenshots are kept under names starting `name`.
    void switchOn(const QString &drawerRow, const QString &switchLabel, const QString &name,
                  const std::function<void()> &confirm = {});
    // Runs `cause` and watches the bottom of the window, where a notice
    // shows for a few seconds only, until a notice has come and gone;
    // answers whether it read every one of `phrases`, the frame kept as the
    // screenshot `name`.
    bool noticeAfter(const std::function<void()> &cause, const QStringList &phrases, const QString &name);

private:
    // Waits until the program has confirmed `count` deliveries to the relay:
    // it confirms a message once it has stored it.
    bool waitForDeliveryAcks(int count);

    std::unique_ptr<test::RelayServer> m_relay;
    QTemporaryDir m_devicesFolder;
    std::unique_ptr<test::SimulatedDevice> m_phone;
    std::vector<std::unique_ptr<test::SimulatedDevice>> m_contacts;
    std::unique_ptr<QProcess> m_program;
    QString m_window;
    // The contact's program: its home, its keyring and the process.
    std::unique_ptr<QTemporaryDir> m_contactHome;
    std::unique_ptr<PrivateKeyring> m_contactKeyring;
    std::unique_ptr<QProcess> m_contactProgram;
    // The messages the contacts received from the user, opened once each:
    // opening moves the contact's session on.
    std::map<std::size_t, QHash<QString, test::SimulatedDevice::Received>> m_opened;
    // The frames the program has sent the relay, by type.
    QHash<QString, int> m_programFrames;
};

} // namespace velorin::host
