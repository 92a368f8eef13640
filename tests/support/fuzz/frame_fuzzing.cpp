/*
 * Feeds raw bytes, read as UTF-8 text, either to the whole frame dispatch or to the envelope
 * decoder, one input per call. Frame inputs share one set of stores, keys and event streams, built
 * on the first call, so what an input leaves there is still present for the next. The connection,
 * its repositories, media cache and cipher are made anew in each call. A frame call waits on the
 * dispatch coroutine before it returns.
 */
#include "support/fuzz/frame_fuzzing.h"

#include "core/config/api_auth.h"
#include "core/crypto/crypto_exception.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/crypto/session_envelope.h"
#include "core/utils/preferences.h"
#include "infra/websocket/new_message_notifier.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_frame_dispatcher.h"
#include "infra/websocket/websocket_connection.h"
#include "infra/websocket/websocket_prekey_api.h"
#include "infra/websocket/websocket_public_key_resolver.h"
#include "infra/websocket/websocket_traffic_meter.h"
#include "models/format_exception.h"
#include "support/fakes/fake_contact_repository.h"
#include "support/fakes/fake_incoming_session_cipher.h"
#include "support/fakes/fake_media_cache.h"
#include "support/fakes/fake_message_repository.h"
#include "support/fakes/fake_platform.h"
#include "support/fakes/fake_secure_storage.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace velorin::test {

namespace {

// Finishes at once, so a frame that leads to a logout changes nothing outside the connection.
QCoro::Task<void> noLogout() {
    co_return;
}

QCoro::Task<void> noTap(QString) {
    co_return;
}

// What lives across inputs: the stores and the keys. The recording fakes are
// made afresh for every input so memory does not grow over a long run.
struct Services {
    // The members that need no arguments are already built when this body runs; the rest are made
    // here in the order of their dependencies: the resolver needs the storage, and the key manager
    // needs the resolver, the storage and the preferences.
    Services() {
        // Qt allows one application object per process. Where the caller has already made one it
        // is used, and `application` stays null.
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps a reference to argc and the argv pointer for its whole life,
            // so these must not be locals of the constructor's stack frame.
            static int argc = 1;
            static char name[] = "velorin-fuzz";
            static char *argv[] = {name, nullptr};
            application = std::make_unique<QCoreApplication>(argc, argv);
        }
        preferences = std::make_shared<Preferences>(directory.filePath(QStringLiteral("prefs.json")));
        resolver = std::make_shared<WebSocketPublicKeyResolver>(storage);
        keyManager = std::make_shared<EncryptionKeyManager>(resolver, storage, preferences);
        apiAuth = std::make_shared<ApiAuth>(std::make_shared<FakeAuthTokenSource>(), storage, preferences);
        notifier->initialized = true;
        // Both callbacks report success without doing anything.
        prekeys = std::make_shared<WebSocketPrekeyApi>([](const QString &) { return true; }, [] { return true; },
                                                       WebSocketPrekeyApi::Timing{1ms, 1ms, 300s, 30s});
    }

    std::unique_ptr<QCoreApplication> application;
    QTemporaryDir directory;
    std::shared_ptr<FakeSecureStorage> storage = std::make_shared<FakeSecureStorage>();
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<WebSocketPublicKeyResolver> resolver;
    std::shared_ptr<EncryptionKeyManager> keyManager;
    std::shared_ptr<ApiAuth> apiAuth;
    std::shared_ptr<WebSocketTrafficMeter> traffic = std::make_shared<WebSocketTrafficMeter>(nullptr);
    std::shared_ptr<FakeDesktopNotifier> notifier = std::make_shared<FakeDesktopNotifier>();
    std::shared_ptr<WebSocketPrekeyApi> prekeys;
    WebSocketEventStreams events;
};

Services &services() {
    // Held by a plain pointer and not deleted, so its destructor does not run during process exit,
    // when other statics it relies on may be gone.
    static auto *shared = new Services;
    return *shared;
}

} // namespace

void fuzzWebSocketFrame(const std::uint8_t *data, std::size_t size) {
    // Taken before the local `services` below, which hides the function of that name for the rest
    // of the body.
    auto &shared = services();
    auto messages = std::make_shared<FakeMessageRepository>();
    auto contacts = std::make_shared<FakeContactRepository>();
    WebSocketConnection::Services services;
    services.contacts = contacts;
    services.mediaCache = std::make_shared<FakeMediaCache>();
    services.keyManager = shared.keyManager;
    services.keyResolver = shared.resolver;
    services.onLogout = noLogout;
    services.preferences = shared.preferences;
    services.apiAuth = shared.apiAuth;
    // The notifier is new for each input and tied to this input's contacts, but it reports to the
    // shared desktop notifier.
    services.notifier = std::make_shared<NewMessageNotifier>(contacts, shared.notifier, noTap);
    services.prekeys = shared.prekeys;
    services.traffic = shared.traffic;
    // A raw pointer without ownership: the streams must outlive each connection, which holds
    // because the shared services are not destroyed.
    services.events = &shared.events;
    services.notifiedFlushDelay = 10ms;
    auto connection = WebSocketConnection::open(std::move(services), QStringLiteral("420777123"));
    connection->attach(messages, std::make_shared<FakeIncomingSessionCipher>());

    // Invalid UTF-8 becomes U+FFFD, so arbitrary bytes still give a string: the single byte 0xFF
    // turns into one replacement character. The explicit size keeps embedded zero bytes and lets
    // an empty input through.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    test::waitFor(WebSocketFrameDispatcher::onData(std::move(connection), text));
}

void fuzzSessionEnvelope(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The decoded value is dropped, since only the way the call ends matters. These two exceptions
    // are ordinary refusals; another type passes through to the caller.
    try {
        SessionEnvelope::decode(text);
    } catch (const CryptoException &) {
    } catch (const FormatException &) {
    }
    // Runs for refused input too, and outside the try block, so an exception from it is not
    // swallowed.
    SessionEnvelope::looksLikeEnvelope(text);
}

} // namespace velorin::test
