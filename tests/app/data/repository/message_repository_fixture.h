#pragma once

#include "core/crypto/crypto_utils.h"
#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/contact_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "data/repository/message_mapper.h"
#include "infra/workers/pending_message_scheduler.h"
#include "models/contact.h"
#include "models/message.h"
#include "support/fakes/fake_identity_keys.h"
#include "support/fakes/fake_media_cache.h"
#include "support/fakes/fixed_locale.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/recording_message_transport.h"
#include "support/session_device.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <QHash>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velorin::test {

inline const QString kMe = QStringLiteral("420777000111");
inline const QString kPartner = QStringLiteral("420111222333");
inline const QString kStranger = QStringLiteral("420999888777");
inline const QString kGroup = QStringLiteral("group_7f3a");

class CountingScheduler : public PendingMessageScheduler {
public:
    void scheduleRetry() override { ++retries; }
    int retries = 0;
};

// This desktop ("desk") with the real repository over its session database,
// a recording transport, and real session stacks for the partner's device
// ("p1") and the account's phone, all publishing to one prekey directory.
class MessageRepositoryTest : public TempDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    SessionDevice &addDevice(const QString &phone, const QString &deviceId, const EcKeyPair &identity);
    // The repository as the registry builds it, over this desktop's database.
    void rebuildRepository();

    AppDatabase &database() { return desk->database(); }
    MessageDao &dao() { return database().messageDao(); }

    std::optional<Message> stored(const QString &id) { return test::waitFor(repository->getMessageById(id)); }
    MessageStatus statusOf(const QString &id);
    std::optional<Contact> contact(const QString &id) { return test::waitFor(contacts->getContact(id)); }
    void addContact(const QString &id);
    // A row written as it stands, bypassing the repository.
    void storeRow(const Message &message);
    Message message(const QString &id, const QString &room, const QString &sender, const QString &text,
                    MessageStatus status = MessageStatus::delivered);
    Message send(const QString &text, const QString &room, MessageAttachments attachments = {});
    // Runs the event loop until the transport took `count` message frames
    // or the message's status is failed.
    bool waitForFrames(int count);
    bool waitForStatus(const QString &id, MessageStatus status);

    const EcKeyPair myIdentity = CryptoUtils::generateKeyPair();
    const EcKeyPair partnerIdentity = CryptoUtils::generateKeyPair();
    std::shared_ptr<InMemoryPrekeyDirectory> directory = std::make_shared<InMemoryPrekeyDirectory>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'750'000'000'000);
    std::shared_ptr<FixedLocale> locale = std::make_shared<FixedLocale>(QLocale(QStringLiteral("en")));
    std::shared_ptr<SessionDevice> desk;
    std::vector<std::unique_ptr<SessionDevice>> peers;
    std::shared_ptr<RecordingMessageTransport> transport = std::make_shared<RecordingMessageTransport>();
    std::shared_ptr<FakeMediaCache> mediaCache = std::make_shared<FakeMediaCache>();
    std::shared_ptr<FakeIdentityKeys> identityKeys;
    std::shared_ptr<CountingScheduler> scheduler = std::make_shared<CountingScheduler>();
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<DefaultContactRepository> contacts;
    std::shared_ptr<DefaultMessageRepository> repository;
    QHash<QString, QStringList> groupMembers;
    QList<MessageMediaRefs> cachedMedia;
    QList<Message> events;
    int nextId = 0;
};

} // namespace velorin::test
