/*
 * Checks how the session is read from the preferences, changed by an update and ended by a logout.
 * The fixture wires a real SessionNotifier to real preferences in a temporary folder and to fake
 * repositories, and its hooks note how far the logout had come when each service was called. A
 * logout disconnects, wipes the messages and the stored account, deletes the contacts and only
 * then changes the announced state. A step that fails stops it there, which the parameterised test
 * at the end repeats for each of the three steps.
 */
#include "core/utils/app_exception.h"
#include "core/utils/preferences.h"
#include "state/session_notifier.h"
#include "support/fakes/fake_contact_repository.h"
#include "support/fakes/fake_message_repository.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

using namespace std::chrono_literals;

// Both waits are an hour, far longer than a test, so no delayed save or retry falls into the
// middle of one.
constexpr Preferences::Timing kNoWindow{.saveWindow = 1h, .retryDelay = 1h};

// signIn writes the account and session() builds the notifier on first use; the public counters
// are what the tests compare afterwards.
class SessionNotifierTest : public test::TempDirTest {
protected:
    // The fake repository calls this hook with the operation's name; operations other than
    // "logout" pass untouched.
    SessionNotifierTest() {
        // What the real wipe does to the session's keys.
        messages->beforeEach = [this](const QString &operation) -> QCoro::Task<void> {
            if (operation == QStringLiteral("logout")) {
                // Both values are taken before the keys go. A contact count of 0 proves that the
                // contacts are deleted after the wipe, and the flag proves that the state still
                // said signed in.
                contactCallsAtWipe = contacts->calls.size();
                signedInAtWipe = session().state().get().isAuthenticated();
                // The same four keys that signIn writes; the fake repository has no preferences of
                // its own to clear.
                for (const char *key : {"phone", "name", "profilePhoto", "fcmToken"})
                    prefs->remove(QString::fromLatin1(key));
            }
            co_return;
        };
    }

    // The notifier reads the stored account when it is made, so a test that wants to start signed
    // in must call signIn before its first session().
    SessionNotifier &session() {
        if (!m_session) {
            m_session = std::make_unique<SessionNotifier>(SessionNotifier::Services{
                .preferences = prefs,
                .disconnect = [this]() -> QCoro::Task<void> {
                    ++disconnects;
                    // Noted before the possible throw, so the order of steps is known for a
                    // failing disconnect as well.
                    wipesAtDisconnect = messages->logoutCount;
                    if (failDisconnect) throw AppException(QStringLiteral("disconnect failed"));
                    co_return;
                },
                .messageRepository = [this] { return messages; },
                .contactRepository = [this] { return contacts; },
            });
            // Connected after construction, so the first reading of the preferences does not count
            // as an announcement.
            QObject::connect(&m_session->state(), &StateValueSignals::changed, [this] { ++announced; });
        }
        return *m_session;
    }

    void signIn() {
        prefs->setString(QStringLiteral("phone"), QStringLiteral("+420 123 456 789"));
        prefs->setString(QStringLiteral("name"), QStringLiteral("Eva"));
        prefs->setString(QStringLiteral("profilePhoto"), QStringLiteral("https://example.org/eva.jpg"));
        prefs->setString(QStringLiteral("fcmToken"), QStringLiteral("token-1"));
    }

    std::shared_ptr<Preferences> prefs =
        std::make_shared<Preferences>(tempPath(QStringLiteral("shared_preferences.json")), kNoWindow);
    std::shared_ptr<test::FakeMessageRepository> messages = std::make_shared<test::FakeMessageRepository>();
    std::shared_ptr<test::FakeContactRepository> contacts = std::make_shared<test::FakeContactRepository>();
    bool failDisconnect = false;
    int disconnects = 0;
    // The -1 stands for "never reached", which a check for 0 would otherwise mistake for the right
    // order.
    int wipesAtDisconnect = -1;
    qsizetype contactCallsAtWipe = -1;
    bool signedInAtWipe = false;
    int announced = 0;

private:
    // Declared last and so destroyed first, while the members its callbacks use still exist.
    std::unique_ptr<SessionNotifier> m_session;
};

TEST_F(SessionNotifierTest, TheStoredPhoneIsReadAsItsDigits) {
    signIn();
    const SessionState state = session().state().get();
    EXPECT_EQ(state.phone, QStringLiteral("420123456789"));
    EXPECT_EQ(state.name, QStringLiteral("Eva"));
    EXPECT_EQ(state.profilePhoto, QStringLiteral("https://example.org/eva.jpg"));
    EXPECT_EQ(state.fcmToken, QStringLiteral("token-1"));
    EXPECT_TRUE(state.isAuthenticated());
}

TEST_F(SessionNotifierTest, SignedInNeedsBothAPhoneAndAName) {
    // A missing name and an empty one both count as signed out. "+ -" is stored but holds no
    // digits, so its phone is empty after reading.
    const struct {
        std::optional<QString> phone;
        std::optional<QString> name;
        bool signedIn;
    } cases[] = {
        {QStringLiteral("420123456789"), QStringLiteral("Eva"), true},
        {QStringLiteral("420123456789"), QString(), false},
        {QStringLiteral("420123456789"), std::nullopt, false},
        {QStringLiteral("+ -"), QStringLiteral("Eva"), false},
        {std::nullopt, QStringLiteral("Eva"), false},
    };
    for (const auto &c : cases) {
        // Without this a key left by the row before would stand in for one the present row leaves
        // out.
        prefs->clear();
        if (c.phone) prefs->setString(QStringLiteral("phone"), *c.phone);
        if (c.name) prefs->setString(QStringLiteral("name"), *c.name);
        const SessionState state = SessionNotifier::readFrom(*prefs);
        EXPECT_EQ(state.isAuthenticated(), c.signedIn) << c.phone.value_or("-").toStdString() << " "
                                                       << c.name.value_or("-").toStdString();
    }
    prefs->clear();
    const SessionState empty = SessionNotifier::readFrom(*prefs);
    EXPECT_EQ(empty, SessionState{});
}

TEST_F(SessionNotifierTest, AnUpdateWithoutAPhotoKeepsTheStoredOne) {
    signIn();
    // Builds the notifier ahead of the update, so that the update meets a session already read.
    session();
    test::waitFor(session().updateSession(QStringLiteral("Eva Nová"), std::nullopt));
    const SessionState state = session().state().get();
    EXPECT_EQ(state.name, QStringLiteral("Eva Nová"));
    EXPECT_EQ(state.phone, QStringLiteral("420123456789"));
    EXPECT_EQ(state.profilePhoto, QStringLiteral("https://example.org/eva.jpg"));
    // One update makes one announcement, not one for each stored key.
    EXPECT_EQ(announced, 1);
}

TEST_F(SessionNotifierTest, TheDeviceLinkStoresThePhoneAsDigitsAndSignsIn) {
    EXPECT_FALSE(session().state().get().isAuthenticated());
    // The phone is stored as digits, not as passed; an update that leaves it out keeps the stored
    // one.
    test::waitFor(session().updateSession(QStringLiteral("Eva"), QStringLiteral("https://example.org/new.jpg"),
                                          QStringLiteral("+420 123 456 789")));
    EXPECT_EQ(prefs->getString(QStringLiteral("phone")), QStringLiteral("420123456789"));
    EXPECT_EQ(prefs->getString(QStringLiteral("profilePhoto")), QStringLiteral("https://example.org/new.jpg"));
    EXPECT_TRUE(session().state().get().isAuthenticated());
    // An empty name is stored too, and signs out.
    test::waitFor(session().updateSession(QString(), std::nullopt));
    EXPECT_EQ(prefs->getString(QStringLiteral("name")), QString());
    // The phone is still stored, so the empty name alone signs out.
    EXPECT_FALSE(session().state().get().isAuthenticated());
}

TEST_F(SessionNotifierTest, LogoutRunsItsStepsInOrderAndThenSignsOut) {
    signIn();
    ASSERT_TRUE(session().state().get().isAuthenticated());
    test::waitFor(session().logout());
    EXPECT_EQ(disconnects, 1);
    // No wipe had run at the disconnect, so the connection closes while the data is still there.
    EXPECT_EQ(wipesAtDisconnect, 0);
    EXPECT_EQ(contactCallsAtWipe, 0);
    EXPECT_TRUE(signedInAtWipe);
    EXPECT_EQ(messages->calls, QStringList{QStringLiteral("logout")});
    EXPECT_EQ(contacts->calls, QStringList{QStringLiteral("deleteAllContacts")});
    EXPECT_EQ(session().state().get(), SessionState{});
    // The state changes once, after the last step, so a listener never sees a half-finished
    // logout.
    EXPECT_EQ(announced, 1);
}

TEST_F(SessionNotifierTest, ASignOutTheUserDidNotAskForKeepsItsReasonUntilTheNextSignIn) {
    signIn();
    test::waitFor(session().logout());
    // A logout without an argument is the user's own and leaves no reason behind.
    EXPECT_FALSE(session().signOutReason());
    // The hook removed the account during the first logout, so it is written again.
    signIn();
    test::waitFor(session().logout(SessionNotifier::SignOutReason::accountChanged));
    EXPECT_EQ(session().signOutReason(), SessionNotifier::SignOutReason::accountChanged);
    EXPECT_FALSE(session().state().get().isAuthenticated());
    // The phone has to be passed: the wipe removed the stored one, and a name alone does not sign
    // in.
    test::waitFor(session().updateSession(QStringLiteral("Eva"), std::nullopt, QStringLiteral("+420 123 456 789")));
    EXPECT_FALSE(session().signOutReason()) << "linked again";
}

// The files are named on the link screen after the sign-out, and only until
// the device is linked again.
TEST_F(SessionNotifierTest, TheCachedFilesASignOutLeftAreKeptUntilTheNextSignIn) {
    signIn();
    // The fake reports these paths as what its wipe could not delete.
    messages->filesLeft = {QStringLiteral("/data/media_cache/m1__0.jpg")};
    test::waitFor(session().logout());
    EXPECT_EQ(session().filesLeft(), messages->filesLeft);
    // Leftover files are not a failure: the logout still goes on to the contacts.
    EXPECT_EQ(contacts->calls, QStringList{QStringLiteral("deleteAllContacts")});
    EXPECT_FALSE(session().state().get().isAuthenticated());
    test::waitFor(session().updateSession(QStringLiteral("Eva"), std::nullopt, QStringLiteral("+420 123 456 789")));
    EXPECT_TRUE(session().filesLeft().isEmpty()) << "linked again";
    messages->filesLeft.clear();
    // With nothing left behind this time, the earlier path must not come back.
    test::waitFor(session().logout());
    EXPECT_TRUE(session().filesLeft().isEmpty());
}

// name is the step that fails, wipes and contactCalls what must have been called by then. The
// failing call counts as well, hence one wipe in the "logout" row.
struct FailingStep {
    const char *name;
    int wipes;
    QStringList contactCalls;
};

// GoogleTest finds this overload by the type's namespace and prints the step's name in place of
// raw bytes.
void PrintTo(const FailingStep &step, std::ostream *out) {
    *out << step.name;
}

class SessionLogoutFailureTest : public SessionNotifierTest, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(SessionLogoutFailureTest, EndsTheLogoutThereAndLeavesTheState) {
    const FailingStep &step = GetParam();
    signIn();
    const QString failing = QString::fromLatin1(step.name);
    // The name goes to all three places, but each service reacts to its own operation alone, so
    // exactly one step fails.
    failDisconnect = failing == QStringLiteral("disconnect");
    messages->failing.insert(failing);
    contacts->failing.insert(failing);
    const SessionState before = session().state().get();
    EXPECT_THROW(test::waitFor(session().logout()), AppException);
    EXPECT_EQ(messages->logoutCount, step.wipes);
    EXPECT_EQ(contacts->calls, step.contactCalls);
    // In the "deleteAllContacts" row the stored account is already wiped, yet the state in memory
    // stays as it was, because it is replaced only after the last step.
    EXPECT_EQ(session().state().get(), before);
    EXPECT_EQ(announced, 0);
}

// The step's name becomes the end of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EachStep, SessionLogoutFailureTest,
                         ::testing::Values(FailingStep{"disconnect", 0, {}}, FailingStep{"logout", 1, {}},
                                           FailingStep{"deleteAllContacts", 1, {QStringLiteral("deleteAllContacts")}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace velorin
