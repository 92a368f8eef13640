#include "message_repository_fixture.h"

#include "data/local/daos/media_outbox_dao.h"
#include "data/local/daos/pending_actions_dao.h"
#include "support/database_fixture.h"

namespace velorin::test {

namespace {
// A free function rather than a coroutine lambda, because its parameters are kept in the coroutine
// itself, while captures would be gone with the lambda object.
QCoro::Task<void> recordMedia(QList<MessageMediaRefs> *requests, MessageMediaRefs media) {
    requests->append(std::move(media));
    co_return;
}
} // namespace

// The phone and device id together name the database and key files, so a pair must not be used
// twice in a test. The returned reference stays valid when more devices are added, since the list
// holds pointers and the device itself does not move.
SessionDevice &MessageRepositoryTest::addDevice(const QString &phone, const QString &deviceId,
                                                const EcKeyPair &identity) {
    const QString name = phone + QLatin1Char('_') + deviceId;
    SessionDevice::Options options{tempPath(name + QStringLiteral(".sqlite")),
                                   tempPath(name + QStringLiteral(".json")),
                                   phone,
                                   deviceId,
                                   identity,
                                   directory,
                                   SessionCipher::Timing{.healingInterval = std::chrono::milliseconds(300000),
                                                         .clock = clock}};
    options.contentKeysFromMessages = true;
    peers.push_back(std::make_unique<SessionDevice>(std::move(options)));
    peers.back()->publish();
    return *peers.back();
}

// rebuildRepository() has to come last: it hands the desk, contacts, identity keys and preferences
// to the repository, and these must exist by then.
void MessageRepositoryTest::SetUp() {
    TempDirTest::SetUp();
    SessionDevice::Options options{tempPath(QStringLiteral("desk.sqlite")),
                                   tempPath(QStringLiteral("desk.json")),
                                   kMe,
                                   QStringLiteral("desk"),
                                   myIdentity,
                                   directory,
                                   SessionCipher::Timing{.healingInterval = std::chrono::milliseconds(300000),
                                                         .clock = clock}};
    options.contentKeysFromMessages = true;
    desk = std::make_shared<SessionDevice>(std::move(options));
    desk->publish();
    identityKeys = std::make_shared<FakeIdentityKeys>(myIdentity);
    preferences = std::make_shared<Preferences>(tempPath(QStringLiteral("prefs.json")));
    contacts = std::make_shared<DefaultContactRepository>(database().contactDao());
    rebuildRepository();
}

void MessageRepositoryTest::TearDown() {
    // Nobody hears what a send still running reports; it runs to its end.
    repository->dispose();
    // Open database work is finished while the repository still exists; only then is it released
    // and the base class torn down.
    test::settleDatabase(database());
    repository.reset();
    TempDirTest::TearDown();
}

// May be called again within a test to get a new repository on the same database and devices.
// nextId belongs to the fixture and goes on counting, so new ids do not collide with m1, m2 and so
// on already stored.
void MessageRepositoryTest::rebuildRepository() {
    // The session cipher pointer shares ownership of the whole desk while pointing at its cipher,
    // so the desk lives as long as the cipher is held. The functions capture the fixture and read
    // its members when called, so group members added later in a test still count.
    MessageRepositoryDependencies dependencies{
        .messageDao = database().messageDao(),
        .pendingActionsDao = database().pendingActionsDao(),
        .mediaOutboxDao = database().mediaOutboxDao(),
        .contacts = contacts,
        .identityKeys = identityKeys,
        .sessionCipher = std::shared_ptr<SessionCipher>(desk, &desk->cipher()),
        .transport = transport,
        .myPhone = [] { return kMe; },
        .groupMembers = [this](const QString &groupId) { return groupMembers.value(groupId); },
        .cacheMedia = [this](MessageMediaRefs media) { return recordMedia(&cachedMedia, std::move(media)); },
        .mediaCache = mediaCache,
        .preferences = preferences,
        .scheduler = scheduler,
        .newMessageId = [this] { return QStringLiteral("m%1").arg(++nextId); },
        .clock = clock,
        .locale = locale,
    };
    repository = DefaultMessageRepository::create(std::move(dependencies));
    // The repository is also the context object, so the connection ends with it and a replaced
    // repository adds no more events.
    QObject::connect(repository.get(), &DefaultMessageRepository::messageEvents, repository.get(),
                     [this](const Message &message) { events.append(message); });
}

// The fallback only lets the test run on after the failed expectation; it does not mean that the
// message is pending.
MessageStatus MessageRepositoryTest::statusOf(const QString &id) {
    const auto row = stored(id);
    EXPECT_TRUE(row.has_value()) << id.toStdString();
    return row ? row->status : MessageStatus(MessageStatus::pending);
}

void MessageRepositoryTest::addContact(const QString &id) {
    test::waitFor(contacts->ensureContactExists(id));
}

void MessageRepositoryTest::storeRow(const Message &message) {
    test::waitFor(dao().insertMessage(MessageMapper::toCompanion(message)));
}

Message MessageRepositoryTest::message(const QString &id, const QString &room, const QString &sender,
                                       const QString &text, MessageStatus status) {
    Message built;
    built.id = id;
    built.roomId = room;
    built.sender = sender;
    built.text = text;
    // Each built message is one second later than the last, so sorting by time gives the order in
    // which they were built.
    clock->advance(1000);
    built.timestamp = QDateTime::fromMSecsSinceEpoch(clock->nowMs());
    built.status = status;
    return built;
}

Message MessageRepositoryTest::send(const QString &text, const QString &room, MessageAttachments attachments) {
    clock->advance(1000);
    return test::waitFor(repository->sendMessage(kMe, text, room, std::move(attachments)));
}

// More frames than asked for also satisfy the wait, so a test that needs an exact number must
// check it afterwards.
bool MessageRepositoryTest::waitForFrames(int count) {
    return waitUntil([&] { return transport->messages.size() >= count; });
}

bool MessageRepositoryTest::waitForStatus(const QString &id, MessageStatus status) {
    return waitUntil([&] {
        // Read afresh on each try. A row that does not exist yet counts as not there yet, so the
        // wait can start before the message is stored.
        const auto row = test::waitFor(dao().getMessageById(id));
        return row && row->status == status;
    });
}

} // namespace velorin::test
