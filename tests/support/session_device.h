#pragma once

#include "core/crypto/ec_key_pair.h"
#include "data/services/session_cipher.h"
#include "support/fakes/in_memory_prekey_directory.h"

#include <QHash>
#include <QString>

#include <memory>

namespace velorin {
class AppDatabase;
class Preferences;
class PrekeyService;
class RatchetSessionStore;
class WebSocketPublicKeyResolver;
} // namespace velorin

namespace velorin::test {

class FakeIdentityKeys;
class FakeSecureStorage;

// One device of one account with the whole session stack over a database
// object of its own: a peer for a test to talk to, or this desktop. Two
// devices built on one database path with the same address are two sets of
// services over the same tables, as the push processing builds next to the
// main one. Without a directory the device is offline: it can open but not
// start sessions, and publishes nothing.
class SessionDevice {
public:
    struct Options {
        QString databasePath;
        QString preferencesPath;
        QString phone;
        QString deviceId;
        EcKeyPair identity;
        std::shared_ptr<InMemoryPrekeyDirectory> directory;
        // Its clock serves the whole device: database, prekeys and cipher.
        SessionCipher::Timing timing;
        // In place of `directory`: a prekey server reached another way, e.g.
        // over a socket to the test relay.
        std::shared_ptr<PrekeyDirectory> remoteDirectory;
        std::shared_ptr<PrekeyPublisher> remotePublisher;
        // The cipher finds the content keys stored with messages in the
        // device's message table, as the registry wires it, in place of
        // `storedContentKeys`.
        bool contentKeysFromMessages = false;
    };

    explicit SessionDevice(Options options);
    ~SessionDevice();
    SessionDevice(const SessionDevice &) = delete;
    SessionDevice &operator=(const SessionDevice &) = delete;

    QString address() const { return m_phone + QLatin1Char('.') + m_deviceId; }
    const QString &phone() const { return m_phone; }
    const QString &deviceId() const { return m_deviceId; }

    // Runs the prekey service's publication to the end.
    void publish();

    AppDatabase &database() { return *m_database; }
    RatchetSessionStore &store() { return *m_store; }
    SessionCipher &cipher() { return *m_cipher; }
    PrekeyService &prekeys() { return *m_prekeys; }
    InMemoryPrekeyDirectory::Publisher &publisher() { return *m_publisher; }
    FakeIdentityKeys &identityKeys() { return *m_identityKeys; }
    FakeSecureStorage &secureStorage() { return *m_secureStorage; }
    WebSocketPublicKeyResolver &publicKeys() { return *m_publicKeys; }

    // Content keys stored with messages (message id to base64), as the
    // cipher's stored-key lookup sees them unless it reads the message table.
    QHash<QString, QString> storedContentKeys;

private:
    QString m_phone;
    QString m_deviceId;
    std::unique_ptr<AppDatabase> m_database;
    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<FakeIdentityKeys> m_identityKeys;
    std::shared_ptr<FakeSecureStorage> m_secureStorage;
    std::shared_ptr<WebSocketPublicKeyResolver> m_publicKeys;
    std::shared_ptr<RatchetSessionStore> m_store;
    std::shared_ptr<InMemoryPrekeyDirectory::Publisher> m_publisher;
    std::unique_ptr<PrekeyService> m_prekeys;
    std::unique_ptr<SessionCipher> m_cipher;
};

} // namespace velorin::test
