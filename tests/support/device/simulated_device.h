#pragma once

#include "core/crypto/ec_key_pair.h"
#include "models/event_data.h"
#include "models/location_data.h"
#include "models/poll_data.h"
#include "support/relay/relay_client.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {
class SessionCipher;
class WebSocketOutgoingApi;
class WebSocketPrekeyApi;
} // namespace velorin

namespace velorin::test {

class SessionDevice;

// Another device on the relay, built from the app's own protocol classes:
// the user's phone, or a device of another user. It registers with its
// identity, publishes prekeys through the app's prekey requests, seals
// content keys with the app's session cipher and writes its frames with the
// app's outgoing frame builder.
class SimulatedDevice {
public:
    // `workDir`: a folder for the device's database and preferences.
    SimulatedDevice(QUrl relayUrl, QString phone, QString deviceId, EcKeyPair identity, QString workDir);
    ~SimulatedDevice();

    const QString &phone() const { return m_phone; }
    const QString &deviceId() const { return m_deviceId; }
    const EcKeyPair &identity() const { return m_identity; }
    RelayClient &client() { return *m_client; }
    SessionCipher &cipher();
    WebSocketOutgoingApi &outgoing() { return *m_outgoing; }

    // The name the device registers with; "Device <id>" unless set.
    void setName(QString name) { m_name = std::move(name); }

    // Opens the connection without registering (the phone's side of a link).
    bool open();
    // Opens when needed and registers with the identity key, signing the
    // relay's challenge; answers whether the relay took it.
    bool registerDevice(const QStringList &contacts = {});
    // Publishes a signed prekey and one-time prekeys, and waits until the
    // relay took them.
    bool publishPrekeys();
    // The devices of `phone` that the relay holds prekeys of now, asked as
    // the app asks for them.
    QStringList devicesOf(const QString &phone);

    // A file the device attaches to a message: stored with the relay sealed
    // under the message's content key, as the app uploads its media.
    struct Attachment {
        QString name;
        QByteArray bytes;
    };

    // One chat message, sealed as the app seals it: the body, poll, event
    // and location under a fresh content key, that key sealed for every
    // device of the recipients and of this account.
    struct Chat {
        QString text;
        std::optional<PollData> poll;
        std::optional<EventData> event;
        std::optional<LocationData> location;
        std::optional<QString> replyToId;
        // A fresh random id when none is given.
        std::optional<QString> messageId;
        // Media addresses, sent as given: the relay's uploads, or any
        // address a hostile sender picks.
        std::optional<QString> imageUrl;
        std::optional<QString> videoUrl;
        std::optional<QString> audioUrl;
        std::optional<QString> gifUrl;
        std::optional<QString> fileUrl;
        // Attachments, stored through `storeMedia` before the message
        // leaves; their addresses follow the given ones in `imageUrl` and
        // `videoUrl`, and the file names the message's file with its name
        // and size.
        QList<Attachment> photos;
        QList<Attachment> videos;
        std::optional<Attachment> file;
    };
    struct Sent {
        QString messageId;
        QByteArray contentKey;
        // Device addresses the key was sealed for.
        QStringList sealedFor;
    };
    // `to`: a phone or a group id; `recipients`: the phones to seal for
    // (the partner of a one-to-one chat by default).
    Sent sendChat(const QString &to, const Chat &chat, QStringList recipients = {});
    // A reaction sealed with the message's content key.
    bool sendReaction(const QString &roomId, const Sent &message, const QString &emoji);
    // The message's new text, sealed with its content key.
    bool sendEdit(const QString &roomId, const Sent &message, const QString &newText);
    bool sendDelete(const QString &roomId, const QString &messageId);
    bool sendPin(const QString &roomId, const QString &messageId, bool pinned);
    // "typing" to `to`, a phone or a group id.
    void sendTyping(const QString &to, bool typing);
    // Shows this account online to its watchers, or hides it.
    void reportPresence(bool online);

    // A chat message that reached this device, opened with the key sealed
    // for it; the session state the opening moved on is kept. None for a
    // frame that is no chat message or holds no key for this device.
    struct Received {
        QString messageId;
        QString from;
        QString to;
        QString text;
        std::optional<QString> replyToId;
        QByteArray contentKey;
        // The media addresses as the frame carries them (the photos' joined
        // by ","), and the file's name; their bodies are sealed with `contentKey`.
        std::optional<QString> imageUrl;
        std::optional<QString> videoUrl;
        std::optional<QString> audioUrl;
        std::optional<QString> gifUrl;
        std::optional<QString> fileUrl;
        std::optional<QString> fileName;
        // The poll (its options' ids are what a vote names) and the event,
        // opened with `contentKey`.
        std::optional<PollData> poll;
        std::optional<EventData> event;

        // What `sendReaction` and `sendEdit` need of it.
        Sent asSent() const { return {messageId, contentKey, {}}; }
    };
    std::optional<Received> openMessage(const RelayJson &frame);
    // What another device of this account sealed into a sync frame ("enc")
    // under the key both derive from the account's identity; none when it
    // does not open or is no JSON.
    std::optional<RelayJson> openSyncPayload(const RelayJson &frame) const;

    // The phone's side of a device link: reads the QR payload, seals the
    // account's identity under the key derived from a fresh ephemeral pair and
    // the desktop's, and sends it through the relay. `sealingKey` replaces the
    // derived key, for payloads the desktop must not be able to open.
    struct LinkPayload {
        std::optional<QString> profilePhotoUrl;
        QString name = QStringLiteral("Phone Owner");
        // Replaces the whole plaintext when set.
        std::optional<QString> plaintext;
    };
    void completeDeviceLink(const QString &qrPayload, const LinkPayload &payload,
                            std::optional<QByteArray> sealingKey = std::nullopt);

    // Runs for every frame that is not an answer to the device's own prekey
    // requests.
    std::function<void(const RelayJson &)> onOtherFrame;
    // Stores a sealed attachment with the server under a name no other file
    // has, and answers its address; a message with attachments needs it.
    std::function<QString(const QString &name, const QByteArray &sealed)> storeMedia;
    // The sealed bytes the server keeps under a media address; empty when
    // it keeps none there.
    std::function<QByteArray(const QString &address)> fetchMedia;
    // The attachment at `address` opened with a received message's key, as
    // the phone shows it; empty when it cannot be fetched or does not open
    // under the key.
    QByteArray openMedia(const QString &address, const QByteArray &contentKey) const;

private:
    void onFrame(const RelayJson &frame);

    QString m_phone;
    QString m_deviceId;
    EcKeyPair m_identity;
    QString m_name;
    std::unique_ptr<RelayClient> m_client;
    std::shared_ptr<WebSocketPrekeyApi> m_prekeyApi;
    std::unique_ptr<SessionDevice> m_session;
    std::unique_ptr<WebSocketOutgoingApi> m_outgoing;
    bool m_registered = false;
};

} // namespace velorin::test
