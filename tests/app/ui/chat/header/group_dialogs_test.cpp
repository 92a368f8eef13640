/*
 * Opens the add-member, member-list and group-settings dialogs over in-memory services and checks
 * both the texts they show and the calls they make. The fixture's lambdas share their data with
 * the test through shared pointers: a test fills the contacts or takes the connection away, opens
 * a dialog, and later reads the log of calls. The two list dialogs are started as tasks, so a test
 * waits for a widget by its object name, clicks, and then awaits the task before it compares the
 * log. The settings dialog is driven directly through its own save and photo methods.
 */
#include "data/services/custom_keyboard_target.h"
#include "data/services/media_upload_exception.h"
#include "data/services/profile_fetcher.h"
#include "support/fakes/fake_media_cache.h"
#include "support/long_texts.h"
#include "support/overlay_fixture.h"
#include "support/screenshot.h"
#include "support/shown_overlays.h"
#include "support/wait_for.h"
#include "ui/chat/header/chat_header_helper.h"
#include "ui/chat/header/group_profile_dialog.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/overlay.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

namespace velorin {
namespace {

// The expected log lines spell this id out as text, so a change here must be made in them as well.
const QString kGroup = QStringLiteral("group_7f3a");
// The session below answers with this phone; a contact or member that carries it is the user.
const QString kMe = QStringLiteral("420777000111");

Contact person(const QString &phone, const QString &name, bool isGroup = false) {
    Contact contact;
    contact.phone = phone;
    contact.name = name;
    contact.isGroup = isGroup;
    return contact;
}

// The group dialogs over fake services that record what they are asked.
class GroupDialogsTest : public test::OverlayFixture {
protected:
    // The dialogs' fields name the keyboard target as they go, so they go
    // before it does.
    ~GroupDialogsTest() override { qDeleteAll(root.findChildren<Overlay *>(Qt::FindDirectChildrenOnly)); }

    // Builds a fresh set of services on each call, but all sets share the same lists, flag and
    // log, so a second dialog in one test sees what the first one left. The coroutine bodies
    // contain no co_await and therefore run to their end inside the call.
    GroupDialogServices services() {
        GroupDialogServices s;
        s.ui.overlays = &host;
        s.ui.typography = &typo();
        s.ui.settings = &settings();
        s.ui.keyboardTarget = &keyboard;
        s.mediaCache = cache;
        // The user's own name comes from here and not from the stored contacts, which is how
        // "Jana" gets into the member list although no contact has that name.
        s.session = [] {
            SessionState me;
            me.phone = kMe;
            me.name = QStringLiteral("Jana");
            me.profilePhoto = QStringLiteral("https://server.test/me.jpg");
            return me;
        };
        // The pointer is copied, not the list: the contacts are read when the dialog asks, so a
        // test may fill them before or after this call.
        auto list = contacts;
        s.contacts = [list]() -> QCoro::Task<QList<Contact>> { co_return *list; };
        auto known = stored;
        // Searches the same list that upsertProfileInfo appends to, so a profile saved once is
        // found by later lookups. A phone that is not stored gives nullopt, not a contact with
        // empty fields.
        s.getContact = [known](QString id) -> QCoro::Task<std::optional<Contact>> {
            for (const Contact &c : *known)
                if (c.phone == id) co_return c;
            co_return std::nullopt;
        };
        auto log = calls;
        // Appends without looking for an entry with the same id. After two saves of one id,
        // getContact would still answer with the first of them.
        s.upsertProfileInfo = [log, known](QString id, QString name, std::optional<QString> photo) -> QCoro::Task<void> {
            log->append(QStringLiteral("upsert ") + id + QLatin1Char(' ') + name);
            known->append(person(id, name));
            known->last().photoUrl = photo;
            co_return;
        };
        s.fetchProfile = [log](QString id) -> QCoro::Task<std::optional<ProfileInfo>> {
            log->append(QStringLiteral("profile ") + id);
            // One number has a profile. Any other is logged too and then answered with nullopt,
            // which lets a test tell "asked and not found" from "not asked".
            if (id == QLatin1String("420555000999")) {
                ProfileInfo info;
                info.name = QStringLiteral("Petr");
                co_return info;
            }
            co_return std::nullopt;
        };
        auto connected = online;
        // Logs the request before it answers, so the call is on record offline too. The result
        // false stands for a change that waits for the connection, and the dialogs then show the
        // notice about being online.
        s.addMembers = [log, connected](QString groupId, QStringList phones) -> QCoro::Task<bool> {
            log->append(QStringLiteral("add ") + groupId + QLatin1Char(' ') + phones.join(QLatin1Char(',')));
            co_return *connected;
        };
        s.updateGroup = [log, connected](QString groupId, QString name, std::optional<QString> photo) -> QCoro::Task<bool> {
            log->append(QStringLiteral("update ") + groupId + QLatin1Char(' ') + name + QLatin1Char(' ') +
                        photo.value_or(QStringLiteral("<none>")));
            co_return *connected;
        };
        s.uploadImage = [log](QString path, QMap<QString, QString> fields) -> QCoro::Task<QString> {
            log->append(QStringLiteral("upload ") + fields.value(QStringLiteral("isGroupProfile")) + QLatin1Char(' ') +
                        fields.value(QStringLiteral("groupId")));
            throw MediaUploadException(QStringLiteral("Upload failed (HTTP 500)."),
                                       MediaUploadException::Cause::ServerFailure);
            // Not reached, but it makes this lambda a coroutine. Without it the exception would
            // leave the call itself instead of being kept in the task and thrown where the task is
            // awaited.
            co_return path;
        };
        return s;
    }
    QWidget *dialog() const { return test::topDialogContent(host); }
    // Gives null both when no dialog is open and when the dialog has no such child, so it can be
    // polled while a dialog is still being built.
    template <typename T>
    T *child(const QString &name) const {
        return dialog() ? dialog()->findChild<T *>(name) : nullptr;
    }

    // A member of this class, so it is destroyed before the base's root and the dialogs under it.
    // That is why the destructor deletes the overlays first.
    CustomKeyboardTarget keyboard;
    std::shared_ptr<test::FakeMediaCache> cache = std::make_shared<test::FakeMediaCache>();
    // The whole list that the add-member dialog chooses from. It is separate from stored, which
    // answers lookups by phone: filling one leaves the other empty.
    std::shared_ptr<QList<Contact>> contacts = std::make_shared<QList<Contact>>();
    std::shared_ptr<QList<Contact>> stored = std::make_shared<QList<Contact>>();
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
    std::shared_ptr<bool> online = std::make_shared<bool>(true);
};

// Of five contacts two remain: the user, the group and the member 420222 drop out. The rest keep
// their order, and a contact without a name still counts.
TEST(ChatHeaderHelperTest, CandidatesAreOnlyPersonsOutsideTheGroupAndNotTheUser) {
    const QList<Contact> contacts{person("420111", "Eva"), person(kMe, "Me"), person("group_1", "Trip", true),
                                  person("420222", "Adam"), person("420333", "")};
    QStringList names;
    for (const Contact &c : ChatHeaderHelper::addCandidates(contacts, kMe, {"420222", kMe})) names << c.phone;
    EXPECT_EQ(names, (QStringList{"420111", "420333"}));
}

TEST_F(GroupDialogsTest, AddingSendsTheTickedPhonesAndSaysWhenItWaitsForTheConnection) {
    *contacts = {person("420111", "Eva"), person("420333", ""), person(kMe, "Me")};
    *online = false;
    const QStringList members{"420222"};
    auto open = ChatHeaderHelper::showAddGroupMemberDialog(services(), members, kGroup);
    // The contacts arrive through a task, so the list is waited for before its rows are read.
    ASSERT_TRUE(test::waitUntil([&] { return child<QListWidget>("candidates") != nullptr; }));
    auto *list = child<QListWidget>("candidates");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("420333")) << "no name: the phone";
    auto *add = child<QPushButton>("addButton");
    EXPECT_FALSE(add->isEnabled());
    test::saveScreenshot(&root, QStringLiteral("group_add_member"));
    // The lower row is ticked first on purpose: the log below reads 420333,420111, so phones are
    // sent in the order of ticking and not in the order of the rows.
    list->item(1)->setCheckState(Qt::Checked);
    list->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(add->isEnabled());
    add->click();
    test::waitFor(std::move(open));
    EXPECT_EQ(*calls, QStringList{"add group_7f3a 420333,420111"});
    ASSERT_TRUE(test::waitUntil([&] { return !test::shownNotice(host).isEmpty(); }));
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("Will be sent when you are online."));
}

// The three contacts are a member, the user and a group, so each falls to a different rule and no
// candidate is left.
TEST_F(GroupDialogsTest, WithEveryContactInTheGroupOnlyTheHintShows) {
    *contacts = {person("420222", "Adam"), person(kMe, "Me"), person("group_1", "Trip", true)};
    const QStringList members{"420222"};
    auto open = ChatHeaderHelper::showAddGroupMemberDialog(services(), members, kGroup);
    ASSERT_TRUE(test::waitUntil([&] { return child<QLabel>("noCandidates") != nullptr; }));
    EXPECT_EQ(child<QLabel>("noCandidates")->text(), QStringLiteral("All your contacts are already in the group."));
    EXPECT_FALSE(child<QPushButton>("addButton")->isEnabled());
    // Cancelling must end the task as well, or the wait below would not return.
    child<QPushButton>("cancelButton")->click();
    test::waitFor(std::move(open));
    EXPECT_TRUE(calls->isEmpty());
}

// The four members get their names from four places: the session, the stored contacts, a fetched
// profile and, when nothing is found, the id itself.
TEST_F(GroupDialogsTest, MembersAreNamedOnceEachAndUnknownOnesBecomeContacts) {
    *stored = {person("420111", "Eva")};
    const QStringList members{kMe, "420111", "420555000999", "420666"};
    auto open = ChatHeaderHelper::showGroupMembersDialog(services(), members);
    const auto names = [&] {
        QStringList shown;
        for (auto *label : dialog()->findChildren<QLabel *>("memberName")) shown << label->text();
        return shown;
    };
    // names() dereferences the dialog, so dialog() is checked before it. Petr's name needs a
    // lookup, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return dialog() && names().contains(QStringLiteral("Petr")); }));
    EXPECT_EQ(names(), (QStringList{"Jana", "Eva", "Petr", "420666"}));
    // The order matters too: a found profile is saved before the next member is asked about, and
    // 420666, which has no profile, is not saved.
    EXPECT_EQ(*calls, (QStringList{"profile 420555000999", "upsert 420555000999 Petr", "profile 420666"}))
        << "the user and known contacts need no lookup; each unknown member is asked once";
    child<QPushButton>("closeButton")->click();
    test::waitFor(std::move(open));
}

// A member who named themselves with a megabyte, and a contact so named
// among those to add: each dialog shows a bounded start of the name.
TEST_F(GroupDialogsTest, AMegabyteLongNameHoldsTheUiThreadNoLongerThanTheBound) {
    for (const auto &[name, text] : test::longTexts()) {
        SCOPED_TRACE(name);
        // The label holds a cut name, so its start is compared, not the whole text.
        const auto shows = [&](const QString &shown) { return shown.left(4) == text.left(4); };
        *stored = {person("420111", text)};
        const QStringList memberIds{"420111"};
        auto members = ChatHeaderHelper::showGroupMembersDialog(services(), memberIds);
        QLabel *member = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            member = child<QLabel>("memberName");
            return member && shows(member->text());
        }));
        // Grabbing lays out and paints the window on this thread, which puts the cost of a long
        // text inside the measured steps. The second grab shows a cost that comes back with each
        // paint.
        const double membersMs = test::longestThreadCpuMsOf({[&] { root.grab(); }, [&] { root.grab(); }});
        EXPECT_LT(membersMs, test::kUiThreadBoundMs) << "the members";
        // U+2026 is the ellipsis, the mark that the name was cut.
        EXPECT_TRUE(member->text().endsWith(QChar(0x2026)));
        // The label's right edge is mapped into the window's coordinates, since its own width says
        // nothing about where it sits.
        EXPECT_LE(member->mapTo(&root, QPoint(member->width(), 0)).x(), root.width())
            << "the name ran out of the window";
        child<QPushButton>("closeButton")->click();
        test::waitFor(std::move(members));

        *contacts = {person("420111", text)};
        // The group holds another phone than the contact's, otherwise the contact would be no
        // candidate and the list would not appear.
        const QStringList groupIds{"420222"};
        auto add = ChatHeaderHelper::showAddGroupMemberDialog(services(), groupIds, kGroup);
        ASSERT_TRUE(test::waitUntil([&] { return child<QListWidget>("candidates") != nullptr; }));
        const double addMs = test::longestThreadCpuMsOf({[&] { root.grab(); }, [&] { root.grab(); }});
        EXPECT_LT(addMs, test::kUiThreadBoundMs) << "the candidates";
        EXPECT_TRUE(child<QListWidget>("candidates")->item(0)->text().endsWith(QChar(0x2026)));
        child<QPushButton>("cancelButton")->click();
        test::waitFor(std::move(add));
    }
}

// A group another party named with a megabyte: its settings open on a
// bounded start of the name, and a save without a change sends it whole.
TEST_F(GroupDialogsTest, AMegabyteLongGroupNameOpensWithinTheBoundAndIsSentWholeWhenUnchanged) {
    for (const auto &[name, text] : test::longTexts()) {
        SCOPED_TRACE(name);
        calls->clear();
        GroupProfileDialog *dialogWidget = nullptr;
        // Turns null when the overlay is deleted, which a successful save may already have caused;
        // hence the check before dismiss() below.
        QPointer<Overlay> shown;
        const double ms = test::longestThreadCpuMsOf({
            [&] {
                // Built inside the measured step, because the constructor already receives the
                // whole text.
                dialogWidget = new GroupProfileDialog(services(), text, QStringLiteral("https://server.test/g.jpg"), kGroup);
                shown = dialogWidget->showIn(host);
            },
            [&] { root.grab(); },
        });
        EXPECT_LT(ms, test::kUiThreadBoundMs);
        // The field's last character is the cut mark; without it the rest must be a true start of
        // the name.
        EXPECT_TRUE(text.startsWith(dialogWidget->nameField()->controller()->text().chopped(1)));
        test::waitFor(dialogWidget->save());
        // The field holds a short start of the name, yet the whole trimmed text is sent. Sending
        // the field's content would rename the group to the cut form.
        EXPECT_EQ(*calls, QStringList{QStringLiteral("update group_7f3a %1 https://server.test/g.jpg").arg(text.trimmed())});
        if (shown) shown->dismiss();
    }
}

TEST_F(GroupDialogsTest, AFailedUploadShowsUnderTheNameAndLeavesTheDialogForAnotherTry) {
    GroupProfileDialog *dialogWidget =
        new GroupProfileDialog(services(), QStringLiteral("Trip"), QStringLiteral("https://server.test/g.jpg"), kGroup);
    QPointer<Overlay> shown = dialogWidget->showIn(host);
    auto *field = dialogWidget->nameField();

    field->controller()->setText(QStringLiteral("   "));
    test::waitFor(dialogWidget->save());
    EXPECT_TRUE(calls->isEmpty()) << "a name of spaces saves nothing";

    // A picked photo that the server refuses.
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString source = tempPath(QStringLiteral("picked.png"));
    ASSERT_TRUE(picture.save(source));
    // services() sets no image picker, so a second dialog is built from a copy that has one.
    auto s = services();
    s.pickImage = [source]() -> QCoro::Task<std::optional<QString>> { co_return source; };
    s.cacheDir = tempPath(QStringLiteral("cache"));
    // The first dialog has to be gone, because dialog() looks at the topmost one.
    shown->dismiss();
    ASSERT_EQ(dialog(), nullptr);
    dialogWidget = new GroupProfileDialog(s, QStringLiteral("Trip"), QStringLiteral("https://server.test/g.jpg"), kGroup);
    shown = dialogWidget->showIn(host);
    test::waitFor(dialogWidget->pickPhoto());
    dialogWidget->nameField()->controller()->setText(QStringLiteral(" Trip 2 "));
    test::waitFor(dialogWidget->save());
    // The log holds the upload and no update: once the upload throws, the group is left as it was,
    // new name included. "true" and the id are the two form fields sent along with the picture.
    EXPECT_EQ(*calls, QStringList{"upload true group_7f3a"});
    EXPECT_TRUE(dialogWidget->errorLabel()->isVisibleTo(dialogWidget));
    EXPECT_EQ(dialogWidget->errorLabel()->text(), QStringLiteral("Upload failed (HTTP 500)."));
    // Both buttons work again and the saving state has ended, so the user can retry or leave.
    EXPECT_TRUE(dialogWidget->saveButton()->isEnabled());
    EXPECT_TRUE(dialogWidget->cancelButton()->isEnabled());
    EXPECT_FALSE(dialogWidget->isSaving());
    test::saveScreenshot(&root, QStringLiteral("group_settings_upload_failed"));
    if (shown) shown->dismiss();
}

// Offline is not treated as a failure here: unlike after a refused upload, the dialog closes and a
// notice says that the change waits.
TEST_F(GroupDialogsTest, SavingWithTheSamePhotoSendsItsAddressWithoutUploading) {
    *online = false;
    auto *dialogWidget =
        new GroupProfileDialog(services(), QStringLiteral("Trip"), QStringLiteral("https://server.test/g.jpg"), kGroup);
    QPointer<Overlay> shown = dialogWidget->showIn(host);
    dialogWidget->nameField()->controller()->setText(QStringLiteral("  Weekend trip "));
    test::waitFor(dialogWidget->save());
    EXPECT_EQ(*calls, QStringList{"update group_7f3a Weekend trip https://server.test/g.jpg"});
    ASSERT_TRUE(test::waitUntil([&] { return !test::shownNotice(host).isEmpty(); }));
    EXPECT_EQ(test::shownNotice(host), QStringLiteral("Will be sent when you are online."));
    EXPECT_TRUE(test::waitUntil([&] { return dialog() == nullptr; })) << "the dialog closes";
}

} // namespace
} // namespace velorin
