#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace velorin::test {

using RelayJson = nlohmann::ordered_json;

// What the test relay knows about accounts, their devices and published
// prekeys, groups, and the per-room message streams. Phones are kept as
// digits; rooms in the server's form ("group_…" or "<digits>_<digits>").
class RelayDirectory {
public:
    struct Device {
        QString deviceId;
        std::optional<RelayJson> signedPrekey;
        std::deque<RelayJson> oneTimePrekeys;
    };

    struct Account {
        QString phone;
        QString identityKey;
        QString name;
        QString photoUrl;
        // The stored file "/api/photo" names for the account's profile photo.
        QString photoFile;
        std::vector<Device> devices;
        QStringList contacts;
        bool hideStatus = false;
    };

    struct Group {
        QString name;
        QString photoUrl;
        QStringList members;
    };

    struct Entry {
        qint64 seq = 0;
        qint64 timestamp = 0;
        RelayJson frame;
    };

    static QString digitsOnly(const QString &text);
    static QString serverRoomId(const QString &phoneA, const QString &phoneB);

    Account &account(const QString &phone);
    const Account *findAccount(const QString &phone) const;
    Device &device(const QString &phone, const QString &deviceId);
    const Device *findDevice(const QString &phone, const QString &deviceId) const;

    // Devices that can be reached through a session: those with a signed prekey.
    QStringList devicesWithPrekeys(const QString &phone) const;
    void publish(const QString &phone, const QString &deviceId, const RelayJson &frame);
    // The bundle of one device; each call uses up one one-time prekey.
    std::optional<RelayJson> takeBundle(const QString &phone, const QString &deviceId);
    int remainingPrekeys(const QString &phone, const QString &deviceId) const;

    QString createGroup(const QString &name, const QStringList &members);
    void setGroup(const QString &groupId, const Group &group);
    const Group *findGroup(const QString &groupId) const;
    void addMembers(const QString &groupId, const QStringList &members);
    void removeMember(const QString &groupId, const QString &phone);
    RelayJson groupRoom(const QString &groupId) const;

    // The accounts of a room: a group's members or the two phones of a chat.
    QStringList participants(const QString &room) const;
    QStringList roomsOf(const QString &phone) const;

    // Bearer tokens of the REST calls: those issued to devices at
    // registration and those a test hands out.
    void addRestToken(const QString &token, const QString &phone);
    // The account (digits) a token belongs to, or none for an unknown token.
    std::optional<QString> accountOfRestToken(const QString &token) const;

    qint64 nextSeq(const QString &room);
    qint64 lastSeq(const QString &room) const;
    void append(const QString &room, Entry entry);
    // Entries after `afterSeq`, or after `since` (ms) when the room is not
    // named in the request.
    std::vector<RelayJson> history(const QString &room, std::optional<qint64> afterSeq, qint64 since) const;

    void rememberPoll(const QString &messageId, const QString &room, const RelayJson &poll);
    std::optional<QString> pollRoom(const QString &messageId) const;
    // Toggles the voter on the option; unless the poll "allowsMultiple", a
    // vote also takes the voter off every other option. The stored message
    // in the room's history carries the new votes too. Returns the whole
    // poll afterwards, or none for an unknown poll or option.
    std::optional<RelayJson> vote(const QString &messageId, const QString &voter, const QString &optionId);

    // Everything above as one JSON object, and back: a relay started again
    // with it goes on where it stopped. `fromJson` answers none for an
    // object that is not such a state.
    RelayJson toJson() const;
    static std::optional<RelayDirectory> fromJson(const RelayJson &state);

private:
    std::map<QString, Account> m_accounts;
    std::map<QString, Group> m_groups;
    std::map<QString, QString> m_restTokens;
    std::map<QString, qint64> m_seq;
    std::map<QString, std::vector<Entry>> m_log;
    std::map<QString, std::pair<QString, RelayJson>> m_polls;
    int m_nextGroup = 1;
};

} // namespace velorin::test
