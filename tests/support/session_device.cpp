/*
 * Builds the session services of one device over its own database object and wires them into a
 * SessionCipher. The constructor first settles the prekey directory: the in-memory one wins over a
 * remote one, and with neither an offline directory stands in and no PrekeyService is made. The
 * cipher then gets its address and stored content keys through callbacks into this device, so it
 * is built last. publish() blocks until the prekey service's task is done.
 */
#include "support/session_device.h"

#include "core/utils/preferences.h"
#include "data/local/app_database.h"
#include "data/local/daos/crypto_session_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/local/ratchet_session_store.h"
#include "data/services/offline_prekey_directory.h"
#include "data/services/prekey_service.h"
#include "infra/websocket/websocket_public_key_resolver.h"
#include "support/fakes/fake_identity_keys.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/wait_for.h"

namespace velorin::test {

namespace {

// One fixed key for each device, so that two devices built on the same path can open the same
// database.
QCoro::Task<QString> databaseKey() {
    co_return QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
}

// Takes the key by value because a coroutine keeps its parameters in its own frame. An id missing
// from the hash arrives as an empty string and becomes nullopt.
QCoro::Task<std::optional<QString>> storedKey(QString base64) {
    if (base64.isEmpty()) co_return std::nullopt;
    co_return base64;
}

QCoro::Task<std::optional<QString>> keyOfStoredMessage(MessageDao *messages, QString messageId) {
    auto row = co_await messages->getMessageById(std::move(messageId));
    if (!row) co_return std::nullopt;
    co_return row->groupContentKey;
}

} // namespace

SessionDevice::SessionDevice(Options options)
    : m_phone(options.phone),
      m_deviceId(options.deviceId),
      m_database(std::make_unique<AppDatabase>(options.databasePath, [] { return databaseKey(); },
                                               AppDatabase::Timing{.clock = options.timing.clock})),
      m_preferences(std::make_shared<Preferences>(options.preferencesPath)),
      m_identityKeys(std::make_shared<FakeIdentityKeys>(options.identity)),
      m_secureStorage(std::make_shared<FakeSecureStorage>()),
      m_publicKeys(std::make_shared<WebSocketPublicKeyResolver>(m_secureStorage)),
      m_store(std::make_shared<RatchetSessionStore>(m_database->cryptoSessionDao())) {
    std::shared_ptr<PrekeyDirectory> directory;
    if (options.directory) {
        directory = options.directory;
        // The in-memory publisher is made just in this branch; with a remote or offline directory
        // m_publisher stays null, and publisher() must not be called.
        m_publisher = InMemoryPrekeyDirectory::publisherFor(options.directory, m_phone, m_deviceId,
                                                            options.identity.publicKey);
        m_prekeys = std::make_unique<PrekeyService>(m_database->cryptoSessionDao(), m_identityKeys, m_publisher,
                                                    m_preferences, PrekeyService::Timing{.clock = options.timing.clock});
    } else if (options.remoteDirectory) {
        directory = options.remoteDirectory;
        m_prekeys = std::make_unique<PrekeyService>(m_database->cryptoSessionDao(), m_identityKeys,
                                                    options.remotePublisher, m_preferences,
                                                    PrekeyService::Timing{.clock = options.timing.clock});
    } else {
        directory = std::make_shared<OfflinePrekeyDirectory>();
    }
    // The last callback reads storedContentKeys at each call, so a test can add keys after the
    // device is built. It captures this, which holds because the device can't be copied or moved.
    SessionCipher::Dependencies dependencies{
        directory,
        m_identityKeys,
        m_publicKeys,
        [id = m_deviceId] { return std::optional<QString>(id); },
        [phone = m_phone] { return phone; },
        m_store,
        [this](QString messageId) { return storedKey(storedContentKeys.value(messageId)); },
    };
    if (options.contentKeysFromMessages) {
        // The pointer leads into m_database, which is declared before m_cipher and therefore
        // destroyed after it.
        dependencies.storedContentKey = [messages = &m_database->messageDao()](QString messageId) {
            return keyOfStoredMessage(messages, std::move(messageId));
        };
    }
    m_cipher = std::make_unique<SessionCipher>(std::move(dependencies), options.timing);
}

// Defined here because the unique_ptr members need the full types that the header just declares.
SessionDevice::~SessionDevice() = default;

// Needs a device built with a directory of either kind, since m_prekeys is null otherwise.
void SessionDevice::publish() {
    test::waitFor(m_prekeys->ensurePublished());
}

} // namespace velorin::test
