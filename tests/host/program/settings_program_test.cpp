/*
 * Drives the drawer's settings as a user would, by reading the screen as text and clicking on
 * phrases, and then compares the screen with what is stored on disk. Each test signs in with
 * stored messages, opens the drawer and goes through a confirmation dialog. Two tests sign out,
 * one of them past a cached photo that cannot be deleted; the third deletes all data, which must
 * keep contacts, sessions and settings.
 */
#include "screen_text.h"
#include "signed_in_program.h"

#include "support/cached_files.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace velorin::host {
namespace {

// The two ways of clearing differ in these: a sign-out empties all three, deleting all data
// empties only the messages.
const QString kMessages = QStringLiteral("messages");
const QString kContacts = QStringLiteral("contacts");
const QString kSessions = QStringLiteral("ratchet_sessions");
// The drawer's last row.
const QString kLastRow = QStringLiteral("Support development");

// A fatal failure inside a helper leaves only that helper, so the tests call signInWithMessages()
// within ASSERT_NO_FATAL_FAILURE; otherwise they would go on without an account.
class SettingsProgram : public SignedInProgram {
protected:
    // Signed in, with the contacts' messages stored.
    void signInWithMessages() {
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_TRUE(contactsWrite()) << "the contacts' messages were not confirmed";
        // One message per contact is expected, so three contacts mean three rows. The count is
        // compared once, without waiting: the rows must be there when contactsWrite() returns
        // true.
        const int written = static_cast<int>(contacts().size());
        ASSERT_EQ(storedRows(kMessages), written) << "the contacts' messages were not stored";
    }

    // The lines of text in the dialog's area, as one text.
    QString dialogText(const QRect &dialog, const QString &name) {
        // Needs the screenshot to have been saved under this name before. wordsOnScreen() returns
        // the words of up to three readings one after another, so a sentence wrapped over several
        // lines is found when any one reading has it whole; a screenshot that cannot be loaded
        // gives an empty text.
        QStringList words;
        for (const auto &word : wordsOnScreen(screenshotPath(name), dialog)) words.append(word.text);
        return words.join(QLatin1Char(' '));
    }

    // Nothing of the account left on disk, and the program still running.
    void expectSignedOutWithNothingLeft() {
        // storedRows() answers an optional, and an empty one is not equal to 0: a store that
        // cannot be counted fails here instead of passing as wiped.
        EXPECT_EQ(storedRows(kMessages), 0);
        EXPECT_EQ(storedRows(kContacts), 0);
        EXPECT_EQ(storedRows(kSessions), 0);
        const QJsonObject preferences = storedPreferences();
        for (const auto *account : {"phone", "name", "lastSeqMapJson", "lastMessageTimestamp"})
            EXPECT_FALSE(preferences.contains(QLatin1String(account))) << account;
        EXPECT_EQ(program().state(), QProcess::Running);
    }
};

TEST_F(SettingsProgram, SignOutAsksFirstThenWipesTheDeviceAndShowsTheSignInCode) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signInWithMessages());
    ASSERT_NO_FATAL_FAILURE(openDrawer(QStringLiteral("program_settings_drawer")));

    // Cancel changes nothing: still signed in, every message kept.
    const QString title = QStringLiteral("Sign out?");
    const auto dialog = openDialog(QStringLiteral("Sign out"), title, QStringLiteral("program_sign_out_confirmation"));
    ASSERT_TRUE(dialog) << "no confirmation before signing out";
    EXPECT_TRUE(dialogText(*dialog, QStringLiteral("program_sign_out_confirmation"))
                    .contains(QStringLiteral("The app will be wiped and signed out. You will have to sign in again to use it.")));
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Cancel"), QStringLiteral("program_sign_out_cancel"),
                                 [&] { return closed(title, QStringLiteral("program_sign_out_cancelled")); }, *dialog));
    EXPECT_TRUE(shows(kLastRow, QStringLiteral("program_sign_out_cancelled"))) << "the drawer closed";
    EXPECT_EQ(storedRows(kMessages), static_cast<int>(contacts().size()));
    EXPECT_EQ(storedPreferences().value(QStringLiteral("phone")).toString(), QStringLiteral("420700000001"));

    // Confirmed: the sign-in code again, and nothing of the account left.
    const auto again = openDialog(QStringLiteral("Sign out"), title, QStringLiteral("program_sign_out_again"));
    ASSERT_TRUE(again);
    std::optional<LinkOffer> offer;
    // The drawer has a row with the same words, so the dialog's area is passed along. The
    // condition reads the screen for a sign-in code and keeps the offer it finds.
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Sign out"), QStringLiteral("program_sign_out_confirm"),
                                 [&] { return (offer = offerOnScreen(QStringLiteral("program_signed_out"))).has_value(); },
                                 *again))
        << "no sign-in code after signing out";
    EXPECT_TRUE(shows(QStringLiteral("Sign in on this computer"), QStringLiteral("program_signed_out")));
    // Counts without waiting, so the wipe has to be complete by the time the sign-in code is on
    // the screen.
    expectSignedOutWithNothingLeft();
}

// A cached photo that cannot be deleted (a file of another user; here a
// folder has taken its place) does not stop the sign-out: the account, the
// contacts and the messages go, and the sign-in screen that follows names
// the file that stayed.
TEST_F(SettingsProgram, SignOutGoesToItsEndPastACachedPhotoThatCannotBeDeletedAndNamesIt) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signInWithMessages());
    test::SimulatedDevice::Chat chat;
    // The id shows up in the cached file's name: message holiday with its one photo is awaited as
    // holiday__0.jpg, and the notice is later searched for the same word.
    chat.messageId = QStringLiteral("holiday");
    chat.text = QStringLiteral("From the mountains");
    chat.photos.append({QStringLiteral("holiday.jpg"), jpegOf(Qt::darkGreen)});
    contact(0).sendChat(userPhone(), chat);
    // The program caches a photo as it arrives.
    const QString photo = QDir(dataFolder()).filePath(QStringLiteral("media_cache/holiday__0.jpg"));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(photo); }, kScreenLimit)) << "the photo was not cached";
    ASSERT_TRUE(test::makeUndeletable(photo));
    ASSERT_NO_FATAL_FAILURE(openDrawer(QStringLiteral("program_sign_out_stuck_drawer")));

    const QString title = QStringLiteral("Sign out?");
    const auto dialog = openDialog(QStringLiteral("Sign out"), title, QStringLiteral("program_sign_out_stuck_confirmation"));
    ASSERT_TRUE(dialog);
    std::optional<LinkOffer> offer;
    ASSERT_TRUE(clickPhraseUntil(
        QStringLiteral("Sign out"), QStringLiteral("program_sign_out_stuck_confirm"),
        [&] { return (offer = offerOnScreen(QStringLiteral("program_signed_out_stuck"))).has_value(); }, *dialog))
        << "no sign-in code: the sign-out stopped halfway";
    const auto named = waitForPhrase(QStringLiteral("These cached files"), QStringLiteral("program_signed_out_stuck_notice"));
    EXPECT_TRUE(named) << "the file that stayed is not named";
    bool fileNamed = false;
    // Part of a word is enough, since the reader may return the name together with its ending, as
    // in holiday__0.jpg.
    for (const auto &word : wordsOnScreen(screenshotPath(QStringLiteral("program_signed_out_stuck_notice")), windowArea()))
        fileNamed = fileNamed || word.text.contains(QStringLiteral("holiday"));
    EXPECT_TRUE(fileNamed) << "the notice does not say which file stayed";
    expectSignedOutWithNothingLeft();
    // The folder still being there shows that the sign-out really met something it could not
    // delete.
    EXPECT_TRUE(QFileInfo(photo).isDir());
}

TEST_F(SettingsProgram, DeleteAllDataAsksFirstThenDeletesTheMessagesAndKeepsContactsKeysAndSettings) {
    if (checkedInVirtualDisplay()) return;
    ASSERT_NO_FATAL_FAILURE(signInWithMessages());
    const auto contactsBefore = storedRows(kContacts);
    const auto sessionsBefore = storedRows(kSessions);
    ASSERT_EQ(contactsBefore, static_cast<int>(contacts().size()));
    // Without at least one session, the later comparison of before and after would hold for an
    // empty store and prove nothing.
    ASSERT_GT(sessionsBefore.value_or(0), 0);
    ASSERT_NO_FATAL_FAILURE(openDrawer(QStringLiteral("program_delete_all_drawer")));

    const QString title = QStringLiteral("Delete everything?");
    const auto dialog = openDialog(QStringLiteral("Delete all data"), title, QStringLiteral("program_delete_all_confirmation"));
    ASSERT_TRUE(dialog) << "no confirmation before deleting";
    EXPECT_TRUE(dialogText(*dialog, QStringLiteral("program_delete_all_confirmation"))
                    .contains(QStringLiteral("This permanently deletes your entire message history. It cannot be undone.")));
    ASSERT_TRUE(clickPhraseUntil(QStringLiteral("Cancel"), QStringLiteral("program_delete_all_cancel"),
                                 [&] { return closed(title, QStringLiteral("program_delete_all_cancelled")); }, *dialog));
    EXPECT_EQ(storedRows(kMessages), static_cast<int>(contacts().size()));

    // Confirmed: the notice shows for a few seconds only.
    const QJsonObject preferencesBefore = storedPreferences();
    const auto again = openDialog(QStringLiteral("Delete all data"), title, QStringLiteral("program_delete_all_again"));
    ASSERT_TRUE(again);
    const auto confirm =
        waitForPhrase(QStringLiteral("Delete everything"), QStringLiteral("program_delete_all_confirm"), *again);
    ASSERT_TRUE(confirm);
    // The button is located beforehand and only clicked inside noticeAfter(), so no search for it
    // delays the watch for this short notice.
    EXPECT_TRUE(noticeAfter([&] { clickAt(confirm->center()); }, {QStringLiteral("All data has been deleted.")},
                            QStringLiteral("program_data_deleted_notice")));
    EXPECT_TRUE(closed(title, QStringLiteral("program_data_deleted")));

    EXPECT_TRUE(waitForStoredRows(kMessages, 0)) << "messages kept";
    EXPECT_EQ(storedRows(kContacts), contactsBefore);
    EXPECT_EQ(storedRows(kSessions), sessionsBefore);
    // Every setting and the account stay; only the record of what was received goes.
    QJsonObject preferences = storedPreferences();
    // The settings from before, less the bookkeeping entries, must equal what is stored now, so a
    // setting lost, changed or added fails: phone, name and lastSeqMapJson before must leave phone
    // and name. Removing an absent entry does nothing.
    QJsonObject kept = preferencesBefore;
    for (const auto *bookkeeping : {"lastSeqMapJson", "lastMessageTimestamp", "notifiedMessageIds"}) {
        EXPECT_FALSE(preferences.contains(QLatin1String(bookkeeping))) << bookkeeping;
        kept.remove(QLatin1String(bookkeeping));
    }
    EXPECT_EQ(preferences, kept);
    // The equality above would also hold if both objects were empty; this rules that out.
    EXPECT_TRUE(preferences.contains(QStringLiteral("phone")));
    EXPECT_EQ(program().state(), QProcess::Running);
}

} // namespace
} // namespace velorin::host
