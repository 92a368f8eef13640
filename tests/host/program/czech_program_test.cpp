#include "screen_text.h"
#include "signed_in_program.h"

#include "support/relay/relay_server.h"
#include "support/screen_qr.h"
#include "support/wait_for.h"

#include <QDeadlineTimer>
#include <QImage>

using namespace std::chrono_literals;

namespace velorin::host {
namespace {

const QString kPhotoFile = QStringLiteral("dovolena.jpg");
constexpr QRgb kPhotoColor = 0xFF2E7D32;
constexpr int kColorTolerance = 24;
constexpr QRgb kWhite = 0xFFFFFFFF;
// The link screen's title and instructions in white: some thousand pixels.
constexpr int kDrawnText = 500;
const QString kDrawerLastRow = QStringLiteral("Podpořte vývoj");
// Wheel turns that bring the drawer's lowest upper row into view.
constexpr int kWheelTurns = 5;

// The program as a Czech user starts it. Every screen is kept as a
// screenshot named "program_cs_<screen>", to be compared with the Czech
// texts by a person.
class CzechProgram : public SignedInProgram {
protected:
    void speakCzech() {
        for (const auto *variable : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) unsetVariable(QLatin1String(variable));
        setVariable(QStringLiteral("LANG"), QStringLiteral("cs_CZ.UTF-8"));
    }

    // Presses Escape until `phrase` has left the screen.
    void escapeUntilGone(const QString &phrase, const QString &name) {
        const QDeadlineTimer deadline(kClickEffectLimit);
        while (shows(phrase, name)) {
            ASSERT_FALSE(deadline.hasExpired()) << phrase.toStdString() << " stayed";
            runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        }
    }

    // Clicks `phrase` until `shown` stands on the screen, kept as `name`.
    void open(const QString &phrase, const QString &shown, const QString &name) {
        ASSERT_TRUE(clickPhraseUntil(phrase, name + QStringLiteral("_opener"), [&] { return shows(shown, name); }))
            << phrase.toStdString() << " did not open " << shown.toStdString();
    }

    // Clicks `button` until `phrase` has gone.
    void close(const QString &button, const QString &phrase, const QString &name) {
        ASSERT_TRUE(clickPhraseUntil(button, name, [&] { return !shows(phrase, name + QStringLiteral("_closed")); }))
            << button.toStdString() << " did not close " << phrase.toStdString();
    }

    // Turns the mouse wheel down over `at`.
    static void scrollDownAt(const QPoint &at) {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        for (int turn = 0; turn < kWheelTurns; ++turn)
            runTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("5")});
    }

    ReadingLanguages m_czech{QStringLiteral("ces+eng")};
};

TEST_F(CzechProgram, TheLinkScreenDrawerSupportProfileAndAppearanceSpeakCzech) {
    if (checkedInVirtualDisplay()) return;
    speakCzech();
    ASSERT_NO_FATAL_FAILURE(putPicture(kPhotoFile, QSize(200, 200), kPhotoColor));

    // While the relay keeps the program waiting, the link screen turns its
    // spinner where the code will be. The program gives up waiting after a
    // few seconds: the screen is kept once its texts are drawn, and read
    // after the relay has let the program in.
    const QString spinner = QStringLiteral("program_cs_link_spinner");
    ASSERT_NO_FATAL_FAILURE(signIn([](test::RelayServer &relay) { relay.setHoldConnections(true); }, [&] {
        EXPECT_TRUE(waitForScreen([&] {
            const QString shot = saveScreenAs(spinner);
            return !shot.isEmpty() && pixelsOfColor(QImage(shot), windowArea(), kWhite, kColorTolerance) >= kDrawnText;
        }));
        relay().setHoldConnections(false);
        EXPECT_TRUE(findPhrase(wordsOnScreen(screenshotPath(spinner), windowArea()), QStringLiteral("Přihlásit tento počítač")))
            << "no Czech title";
        EXPECT_TRUE(test::readQrCodes(screenshotPath(spinner)).isEmpty()) << "a code while the relay held the program";
    }));
    ASSERT_TRUE(contactsWrite()) << "the contacts' messages were not confirmed";
    ASSERT_TRUE(waitForScreen([&] { return shows(contacts()[0].phone, QStringLiteral("program_cs_chat_list")); }));

    // The drawer over the chat list, the support dialog, the profile with a
    // photo just chosen and the font tab of the appearance dialog.
    ASSERT_NO_FATAL_FAILURE(openDrawer(QStringLiteral("program_cs_drawer"), kDrawerLastRow));
    ASSERT_NO_FATAL_FAILURE(open(kDrawerLastRow, QStringLiteral("Zavřít"), QStringLiteral("program_cs_support")));
    ASSERT_NO_FATAL_FAILURE(close(QStringLiteral("Zavřít"), QStringLiteral("Zavřít"), QStringLiteral("program_cs_support_close")));

    const auto circle = profilePhoto(QStringLiteral("Můj profil"), QStringLiteral("Klepnutím změníš fotku"),
                                     QStringLiteral("program_cs_profile"));
    ASSERT_TRUE(circle) << "no profile editor";
    clickAt(circle->center());
    ASSERT_TRUE(chooseFile(QStringLiteral("Vybrat fotku z galerie"), kPhotoFile, QStringLiteral("program_cs_file_dialog")));
    EXPECT_TRUE(waitForScreen([&] { return circleShows(*circle, kPhotoColor, QStringLiteral("program_cs_profile_photo")); }))
        << "the chosen photo is not shown";
    ASSERT_NO_FATAL_FAILURE(close(QStringLiteral("Zrušit"), QStringLiteral("Klepnutím změníš fotku"),
                                  QStringLiteral("program_cs_profile_cancel")));

    const auto profileRow = waitForPhrase(QStringLiteral("Můj profil"), QStringLiteral("program_cs_drawer_again"));
    ASSERT_TRUE(profileRow);
    scrollDownAt(profileRow->center());
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("Vzhled a téma"), QStringLiteral("Vzhled sítě"),
                                 QStringLiteral("program_cs_appearance")));
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("Písmo"), QStringLiteral("Velikost písma"),
                                 QStringLiteral("program_cs_appearance_font")));
    ASSERT_NO_FATAL_FAILURE(close(QStringLiteral("Zavřít"), QStringLiteral("Velikost písma"),
                                  QStringLiteral("program_cs_appearance_close")));
}

TEST_F(CzechProgram, TheAddMenuNewGroupCategoriesAndMuteSheetSpeakCzech) {
    if (checkedInVirtualDisplay()) return;
    speakCzech();
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(contactsWrite()) << "the contacts' messages were not confirmed";
    const QString chat = contacts()[0].phone;
    ASSERT_TRUE(waitForScreen([&] { return shows(chat, QStringLiteral("program_cs_chat_list")); }));

    // The add menu, a new group with both contacts ticked, and the category manager.
    ASSERT_NO_FATAL_FAILURE(openAddMenu(QStringLiteral("Spravovat kategorie"), QStringLiteral("program_cs_add_menu")));
    const auto group = openDialog(QStringLiteral("Vytvořit skupinu"), QStringLiteral("Nová skupina"),
                                  QStringLiteral("program_cs_new_group_empty"));
    ASSERT_TRUE(group) << "no dialog for a new group";
    type(QStringLiteral("Páteční tým"));
    for (const auto &contact : contacts()) {
        const auto row = waitForPhrase(contact.phone, QStringLiteral("program_cs_new_group_member"), *group);
        ASSERT_TRUE(row) << contact.phone.toStdString() << " is not offered";
        clickAt(row->center());
    }
    ASSERT_TRUE(waitForPhrase(QStringLiteral("Páteční tým"), QStringLiteral("program_cs_new_group"), *group));
    ASSERT_NO_FATAL_FAILURE(close(QStringLiteral("Zrušit"), QStringLiteral("Nová skupina"),
                                  QStringLiteral("program_cs_new_group_cancel")));

    ASSERT_NO_FATAL_FAILURE(openAddMenu(QStringLiteral("Spravovat kategorie"), QStringLiteral("program_cs_add_menu_again")));
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("Spravovat kategorie"), QStringLiteral("Zatím žádné kategorie."),
                                 QStringLiteral("program_cs_categories")));
    ASSERT_NO_FATAL_FAILURE(escapeUntilGone(QStringLiteral("Zatím žádné kategorie."),
                                            QStringLiteral("program_cs_categories_closing")));

    // The mute sheet from the chat's menu (a right click on the desktop).
    const auto row = waitForPhrase(chat, QStringLiteral("program_cs_chat_menu_opener"));
    ASSERT_TRUE(row);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(row->center().x()),
                                        QString::number(row->center().y()), QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("Ztlumit oznámení"), QStringLiteral("Na neurčito"),
                                 QStringLiteral("program_cs_mute")));
}

} // namespace
} // namespace velorin::host
