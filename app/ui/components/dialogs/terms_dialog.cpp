/*
 * Shows the terms of use and the privacy information as one long scrolling text with a single
 * button that closes it. sections() returns the text in one of two languages as pairs of title and
 * body, with bullets() turning lists of plain strings into the bodies. The constructor turns each
 * pair into two labels in a column, adds a closing sentence and puts the column into a scroll area
 * of fixed height. The labels are filled once, at construction, and are not updated afterwards.
 */
#include "ui/components/dialogs/terms_dialog.h"

#include "ui/components/bare_scroll_area.h"
#include "ui/components/scroll_hint.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velorin {

namespace {
// Sizes in pixels: headings are slightly larger than the text, and the closing sentence shares the
// size of the bodies.
constexpr double kSectionTitlePx = 15;
constexpr double kBodyPx = 13;

// Turns each string into one line with a bullet in front and joins them with line breaks: "A" and
// "B" give "• A", a line break and "• B". No break follows the last line, and an empty list gives
// an empty string. An item ends at its comma, not at the end of a source line, because C++ merges
// neighbouring string literals. Long items below rely on that, and a forgotten comma silently
// fuses two bullets into one.
QString bullets(std::initializer_list<const char *> lines) {
    QStringList out;
    // The strings are decoded as UTF-8, which the accented letters of the Czech text need; reading
    // them as Latin-1 would garble each such letter into two or more characters.
    for (const char *line : lines) out.append(QStringLiteral("• ") + QString::fromUtf8(line));
    // The line breaks are plain newline characters, so the result has to be shown in a label that
    // treats its text as plain.
    return out.join(QLatin1Char('\n'));
}

} // namespace

// Returns the whole text in one language, in the order in which the constructor shows it. The two
// lists are written out separately and nothing compares them: both have the same six sections with
// the same number of bullets in each, so a change to one needs its counterpart in the other. The
// limits, periods and algorithms named in them are fixed words, not values read from the program.
// When the behaviour they describe changes, the sentences have to be edited by hand in both
// languages.
QList<TermsDialog::Section> TermsDialog::sections(const AppLocalizations &strings) {
    if (strings.isEnglish()) {
        // Each entry is a title followed by a body. The first body opens with an introductory
        // sentence that ends in its own line break, because bullets() puts none before its first
        // line; the other bodies are bullets alone.
        return {
            {QStringLiteral("Terms of use"),
             QStringLiteral("By using Velorin you agree to the following:\n") +
                 bullets({"You use all content and the app itself at your own risk.",
                          "The author is not liable for any damage, loss of data or other harm.",
                          "The app is developed by one person and has not had an independent security audit; weigh "
                          "this before using it for anything truly sensitive."})},
            {QStringLiteral("What the app can do"),
             bullets({"Text, photos, videos, voice messages and PDF or ZIP attachments, one to one and in groups.",
                      "Voice and video calls.",
                      "This computer program beside the phone.",
                      "Linking a computer by QR code; the computer takes over the phone's identity.",
                      "History sync that starts by itself; media downloads are confirmed separately.",
                      "Polls, events and location sharing.",
                      "A custom keyboard with Czech accents.",
                      "Archiving, categories, colour coding and blocking of contacts.",
                      "Your own theme and network background colour.",
                      "Sending files by button or by dragging them into the chat; PDFs open in the app.",
                      "Reactions, edits, deletion for both sides and quoting.",
                      "An offline queue that sends once you are back online.",
                      "Importing or adding contacts.",
                      "An avatar drawn on the device and sent as stickers; only its description is stored.",
                      "GIFs, photo editing before sending and a quick camera.",
                      "Photos scaled down to 2048 px before sending, with a limit of 75 MB per file.",
                      "AI image generation for selected accounts on the author's server."})},
            {QStringLiteral("Encryption and content protection"),
             bullets({"Every message has its own single-use key, and all of its content is encrypted with it on the "
                      "device (AES-256-GCM).",
                      "That key travels through a Double Ratchet (ECDH on P-256, HKDF, HMAC-SHA256) implemented from "
                      "the protocol's public description: forward secrecy and recovery after a key is exposed.",
                      "Protection is per device: each device has its own session and its own sealed copy.",
                      "Even the first message is protected: devices publish signed single-use keys in advance, and "
                      "the signature is checked before encrypting.",
                      "Groups work the same way; members who join later cannot read older messages.",
                      "Poll questions and options are encrypted; the server only keeps the tally.",
                      "Reactions are encrypted with their message's key.",
                      "Safety numbers warn you when a contact's key changes.",
                      "Sync between your own devices is encrypted with a key derived from their shared identity.",
                      "Metadata stays visible, and there has been no independent audit."})},
            {QStringLiteral("Data storage"),
             bullets({"Your history lies in an encrypted database whose key is kept in the system's secure storage.",
                      "The server deletes a message's content and attachments five minutes after all recipients "
                      "confirmed it, keeping an empty record for ordering.",
                      "Messages that were never confirmed are deleted after 30 days.",
                      "Uploads whose message was never sent are cleaned up after a day.",
                      "The private key stays in the device's secure storage, except for the encrypted transfer when a "
                      "computer is linked.",
                      "Deleting media in the app's gallery removes it from that device only."})},
            {QStringLiteral("Access and account security"),
             bullets({"An optional app lock by fingerprint, face or PIN.",
                      "Optional screenshot protection.",
                      "Phone-number verification by SMS code at registration.",
                      "The server checks every connection: the device signs a one-time challenge with the account's "
                      "private key.",
                      "Only the phone owns the account key; a linked computer borrows it and cannot change it.",
                      "Uploads are tied to the account that made them."})},
            {QStringLiteral("What the app collects"),
             bullets({"Your phone number and name.",
                      "An optional profile photo, visible to your contacts.",
                      "The notification token and the device it belongs to.",
                      "Crash reports, without message content.",
                      "The public halves of the published single-use keys.",
                      "Phone-book numbers, sent once at contact import to find other users, and not kept.",
                      "No advertising or marketing data; nothing is sold.",
                      "The server sees metadata (who writes to whom and when, group membership, device counts, "
                      "attachment sizes, which poll option got a vote), but never the content of messages, "
                      "attachments, reactions or poll texts."})},
        };
    }
    // Czech is the fallback: it is returned whenever isEnglish() is false, without a check for a
    // particular language. A third language would need its own branch above this point, or its
    // users would read the Czech text.
    return {
        {QStringLiteral("Podmínky používání"),
         QStringLiteral("Používáním aplikace Velorin souhlasíte s těmito podmínkami:\n") +
             bullets({"Veškerý obsah i samotnou aplikaci používáte na vlastní riziko.",
                      "Autor neodpovídá za žádné škody, ztrátu dat ani jinou újmu.",
                      "Aplikaci vyvíjí jeden člověk a neprošla nezávislým bezpečnostním auditem; zvažte to, než ji "
                      "použijete pro něco opravdu citlivého."})},
        {QStringLiteral("Co appka umí"),
         bullets({"Text, fotky, videa, hlasové zprávy a přílohy PDF nebo ZIP, ve dvou i ve skupinách.",
                  "Hlasové a video hovory.",
                  "Tento program pro počítač vedle telefonu.",
                  "Propojení počítače QR kódem; počítač převezme identitu telefonu.",
                  "Synchronizace historie, která se spustí sama; stahování médií se potvrzuje zvlášť.",
                  "Ankety, události a sdílení polohy.",
                  "Vlastní klávesnice s českou diakritikou.",
                  "Archivace, kategorie, barevné označení a blokování kontaktů.",
                  "Vlastní motiv a barva pozadí se sítí.",
                  "Posílání souborů tlačítkem nebo přetažením do chatu; PDF se otevírají v aplikaci.",
                  "Reakce, úpravy, mazání u obou stran a citace.",
                  "Fronta zpráv bez připojení, které se odešlou po návratu online.",
                  "Import nebo přidání kontaktů.",
                  "Avatar kreslený v zařízení a posílaný jako nálepky; uloží se jen jeho popis.",
                  "GIFy, úprava fotek před odesláním a rychlý fotoaparát.",
                  "Fotky se před odesláním zmenší na 2048 px, limit je 75 MB na soubor.",
                  "Generování obrázků AI pro vybrané účty na serveru autora."})},
        {QStringLiteral("Šifrování a ochrana obsahu"),
         bullets({"Každá zpráva má vlastní jednorázový klíč, kterým se v zařízení zašifruje celý její obsah "
                  "(AES-256-GCM).",
                  "Tento klíč putuje přes Double Ratchet (ECDH na P-256, HKDF, HMAC-SHA256) napsaný podle veřejného "
                  "popisu protokolu: dopředná bezpečnost a zotavení po prozrazení klíče.",
                  "Ochrana je pro každé zařízení zvlášť: každé má vlastní relaci a vlastní zapečetěnou kopii.",
                  "Chráněná je i první zpráva: zařízení předem zveřejňují podepsané jednorázové klíče a podpis se "
                  "před šifrováním ověřuje.",
                  "Skupiny fungují stejně; kdo se přidá později, starší zprávy nepřečte.",
                  "Otázky a možnosti anket jsou šifrované; server si vede jen počty hlasů.",
                  "Reakce se šifrují klíčem své zprávy.",
                  "Bezpečnostní čísla upozorní, když se klíč kontaktu změní.",
                  "Synchronizace mezi vlastními zařízeními je šifrovaná klíčem odvozeným z jejich společné identity.",
                  "Metadata zůstávají viditelná a nezávislý audit neproběhl."})},
        {QStringLiteral("Uložení dat"),
         bullets({"Historie leží v šifrované databázi, jejíž klíč je v zabezpečeném úložišti systému.",
                  "Server smaže obsah a přílohy zprávy pět minut poté, co ji potvrdili všichni příjemci; pro "
                  "pořadí si ponechá prázdný záznam.",
                  "Nepotvrzené zprávy se mažou po 30 dnech.",
                  "Nahrané soubory, jejichž zpráva nebyla nikdy odeslána, se uklidí po jednom dni.",
                  "Soukromý klíč zůstává v zabezpečeném úložišti zařízení, kromě šifrovaného přenosu při propojení "
                  "počítače.",
                  "Smazání médií v galerii aplikace je odstraní jen z daného zařízení."})},
        {QStringLiteral("Zabezpečení přístupu a účtu"),
         bullets({"Volitelný zámek aplikace otiskem prstu, obličejem nebo PINem.",
                  "Volitelná ochrana proti snímkům obrazovky.",
                  "Ověření telefonního čísla SMS kódem při registraci.",
                  "Server kontroluje každé připojení: zařízení podepíše jednorázovou výzvu soukromým klíčem účtu.",
                  "Klíč účtu vlastní jen telefon; propojený počítač si ho půjčuje a nemůže ho změnit.",
                  "Nahrané soubory jsou vázané na účet, který je nahrál."})},
        {QStringLiteral("Co appka sbírá"),
         bullets({"Telefonní číslo a jméno.",
                  "Volitelnou profilovou fotku, kterou vidí vaše kontakty.",
                  "Token pro oznámení a zařízení, ke kterému patří.",
                  "Hlášení o pádech, bez obsahu zpráv.",
                  "Veřejné poloviny zveřejněných jednorázových klíčů.",
                  "Čísla z telefonního seznamu, odeslaná jednou při importu kontaktů k nalezení dalších uživatelů a "
                  "neuchovávaná.",
                  "Žádná reklamní ani marketingová data; nic se neprodává.",
                  "Server vidí metadata (kdo komu a kdy píše, členství ve skupinách, počty zařízení, velikosti "
                  "příloh, pro kterou možnost ankety padl hlas), nikdy ale obsah zpráv, příloh, reakcí ani texty "
                  "anket."})},
    };
}

// Builds everything up front, so showing the dialog needs no loading and has no failure path. The
// title and the closing sentence are chosen through tr2() and the sections through isEnglish(),
// all on the same strings object.
TermsDialog::TermsDialog(Typography &typography, AppLocalizations strings, QWidget *parent)
    : AlertDialog(strings.tr2(QStringLiteral("Terms and Privacy"), QStringLiteral("Podmínky a soukromí")), typography,
                  parent) {
    // Holds the whole scrolling content. The labels are created as its children, so they are
    // destroyed together with it and no member has to keep track of them.
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    // The bottom margin is as high as the scroll hint, which leaves that much empty space after
    // the closing sentence when the user has scrolled to the end. Taking the value from ScrollHint
    // keeps the two in step if the hint's height changes. The right margin keeps the text 12
    // pixels away from the edge.
    column->setContentsMargins(0, 0, 12, ScrollHint::kHeight);
    column->setSpacing(8);
    // The list is a temporary that lives until the loop ends. The labels take their own copies of
    // the strings, so nothing refers to it later.
    for (const Section &section : sections(strings)) {
        auto *heading = new QLabel(section.title, inner);
        // Also needed for titles, since a longer translation may not fit on one line.
        heading->setWordWrap(true);
        heading->setStyleSheet(QStringLiteral("color: white; font-weight: bold"));
        typography.apply(heading, kSectionTitlePx);
        column->addWidget(heading);
        auto *body = new QLabel(section.body, inner);
        // A label that does not wrap asks for the width of its longest line, and many bullets are
        // far longer than the dialog is wide. The area below is created for vertical scrolling, so
        // the text has to fit the width.
        body->setWordWrap(true);
        // Plain text keeps the line breaks that bullets() inserted. In rich text a newline counts
        // as an ordinary space, and the bullets would run together into one paragraph.
        body->setTextFormat(Qt::PlainText);
        setTextColor(body, withAlpha(Qt::white, 0.7));
        typography.apply(body, kBodyPx);
        column->addWidget(body);
        // Comes on top of the layout's own spacing, so 8 + 8 = 16 pixels separate a body from the
        // next heading, against 8 between a heading and its body. That makes each heading visibly
        // belong to the text under it. The closing sentence gets the same larger gap after the
        // last section.
        column->addSpacing(8);
    }
    // Not part of sections(), so code that reads only that list does not get this sentence. It
    // sits inside the scrolling column, after the last section, and is seen only at the end of the
    // text.
    auto *closing = new QLabel(
        strings.tr2(QStringLiteral("By using the app you confirm that you understand and agree to these terms."),
                    QStringLiteral("Používáním aplikace potvrzujete, že těmto podmínkám rozumíte a souhlasíte s nimi.")),
        inner);
    closing->setWordWrap(true);
    closing->setStyleSheet(QStringLiteral("color: white; font-style: italic"));
    typography.apply(closing, kBodyPx);
    column->addWidget(closing);
    // The column is already filled when the scroll area receives it.
    m_scroll = bareScrollArea(inner, Qt::Vertical, this);
    // The height does not depend on the amount of text, so a longer section makes the content
    // scroll further instead of making the dialog taller. The button is added outside this area
    // and stays in view at every scroll position.
    m_scroll->setFixedHeight(kContentHeight);
    m_scroll->setMinimumWidth(420);
    // The dialog keeps no pointer to the hint; the scroll area passed here is its only link to
    // this text.
    new ScrollHint(m_scroll);
    content()->addWidget(m_scroll);
    // Can be pressed at once, without scrolling to the end.
    m_gotIt = addFilledButton(strings.tr2(QStringLiteral("Got it"), QStringLiteral("Rozumím")), kPrimaryColor);
    // The button only closes the dialog. No consent is stored and no result is reported here, so a
    // caller that has to know whether the terms were accepted cannot learn it from this
    // connection.
    connect(m_gotIt, &QPushButton::clicked, this, &AlertDialog::dismiss);
}

} // namespace velorin
