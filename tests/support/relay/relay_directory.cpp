/*
 * Keeps the relay's whole state in maps held in memory, keyed by phone, group id, token, room or
 * message id. Publishing fills a device's prekeys and takeBundle() uses them up, while nextSeq()
 * numbers a room's messages and append() stores them for history(). Polls are kept beside the
 * streams, and vote() changes both together. Keys are used as they are passed in, except where
 * digitsOnly() is called, so callers hand over phones already reduced to digits. toJson() and
 * fromJson() must name the same fields, or state is lost across a restart.
 */
#include "support/relay/relay_directory.h"

#include <algorithm>

namespace velorin::test {

namespace {
std::string str(const QString &text) {
    return text.toStdString();
}
} // namespace

// Accepts ASCII digits only, so digits of other scripts are dropped along with signs and spaces:
// "+49 (0)17" gives "49017", and a text without digits gives an empty string.
QString RelayDirectory::digitsOnly(const QString &text) {
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    return digits;
}

// Puts the smaller phone first, so both sides of a chat get the same id whoever asks. The
// comparison is by text and not by number: "9" and "10" give "10_9", because '1' sorts before '9'.
QString RelayDirectory::serverRoomId(const QString &phoneA, const QString &phoneB) {
    const QString a = digitsOnly(phoneA);
    const QString b = digitsOnly(phoneB);
    return a < b ? a + QLatin1Char('_') + b : b + QLatin1Char('_') + a;
}

// Creates the account on first use, so a mere lookup belongs in findAccount(). The reference stays
// valid while other accounts are added, since a std::map does not move its elements.
RelayDirectory::Account &RelayDirectory::account(const QString &phone) {
    auto &account = m_accounts[phone];
    account.phone = phone;
    return account;
}

const RelayDirectory::Account *RelayDirectory::findAccount(const QString &phone) const {
    auto it = m_accounts.find(phone);
    return it == m_accounts.end() ? nullptr : &it->second;
}

// Finds the device or adds it, creating the account as well if need be. Devices sit in a vector,
// so adding another one to the same account can invalidate the returned reference; use it before
// the next such call.
RelayDirectory::Device &RelayDirectory::device(const QString &phone, const QString &deviceId) {
    auto &devices = account(phone).devices;
    auto it = std::find_if(devices.begin(), devices.end(), [&](const Device &d) { return d.deviceId == deviceId; });
    if (it != devices.end()) return *it;
    devices.push_back(Device{deviceId, std::nullopt, {}});
    return devices.back();
}

// Unlike device(), this leaves the directory unchanged and answers null for an unknown account or
// device. The pointer leads into the account's vector and has the same short life as a reference
// from device().
const RelayDirectory::Device *RelayDirectory::findDevice(const QString &phone, const QString &deviceId) const {
    const auto *owner = findAccount(phone);
    if (!owner) return nullptr;
    for (const auto &d : owner->devices)
        if (d.deviceId == deviceId) return &d;
    return nullptr;
}

// A token that is added again moves to the newly given account.
void RelayDirectory::addRestToken(const QString &token, const QString &phone) {
    m_restTokens[token] = phone;
}

std::optional<QString> RelayDirectory::accountOfRestToken(const QString &token) const {
    auto it = m_restTokens.find(token);
    if (it == m_restTokens.end()) return std::nullopt;
    return it->second;
}

QStringList RelayDirectory::devicesWithPrekeys(const QString &phone) const {
    QStringList ids;
    if (const auto *owner = findAccount(phone))
        for (const auto &d : owner->devices)
            if (d.signedPrekey) ids.append(d.deviceId);
    return ids;
}

// A signed prekey replaces the former one, while one-time prekeys are added behind those still
// unused. A frame without one of the two fields, or with the wrong kind under it, leaves that part
// as it was. Keys are not compared, so one published twice is queued twice.
void RelayDirectory::publish(const QString &phone, const QString &deviceId, const RelayJson &frame) {
    auto &target = device(phone, deviceId);
    if (auto it = frame.find("signedPrekey"); it != frame.end() && it->is_object()) target.signedPrekey = *it;
    if (auto it = frame.find("oneTimePrekeys"); it != frame.end() && it->is_array())
        for (const auto &key : *it) target.oneTimePrekeys.push_back(key);
}

std::optional<RelayJson> RelayDirectory::takeBundle(const QString &phone, const QString &deviceId) {
    // Looked up with find() and not account(), so that asking for the bundle of an unknown phone
    // does not create an account.
    auto owner = m_accounts.find(phone);
    if (owner == m_accounts.end()) return std::nullopt;
    auto &devices = owner->second.devices;
    auto found = std::find_if(devices.begin(), devices.end(), [&](const Device &d) { return d.deviceId == deviceId; });
    // Without a signed prekey there is no bundle, and the check comes before any one-time prekey
    // is taken, so a refused request uses none up.
    if (found == devices.end() || !found->signedPrekey) return std::nullopt;
    auto &target = *found;
    RelayJson bundle = RelayJson::object();
    bundle["identityKey"] = str(owner->second.identityKey);
    // publish() and fromJson() store a signed prekey only if it is an object, which value() needs.
    // A field missing from it goes into the bundle as null.
    bundle["signedPrekeyId"] = target.signedPrekey->value("keyId", RelayJson());
    bundle["signedPrekey"] = target.signedPrekey->value("publicKey", RelayJson());
    bundle["signedPrekeySignature"] = target.signedPrekey->value("signature", RelayJson());
    // The oldest one-time prekey goes first and is removed for good. Once the queue is empty the
    // bundle is still given, but without the two one-time fields: after two keys were published,
    // the third call returns only the identity and signed parts.
    if (!target.oneTimePrekeys.empty()) {
        const RelayJson oneTime = target.oneTimePrekeys.front();
        target.oneTimePrekeys.pop_front();
        bundle["oneTimePrekeyId"] = oneTime.value("keyId", RelayJson());
        bundle["oneTimePrekey"] = oneTime.value("publicKey", RelayJson());
    }
    return bundle;
}

// Answers 0 for an unknown device as well as for one whose keys are used up.
int RelayDirectory::remainingPrekeys(const QString &phone, const QString &deviceId) const {
    const auto *d = findDevice(phone, deviceId);
    return d ? static_cast<int>(d->oneTimePrekeys.size()) : 0;
}

QString RelayDirectory::createGroup(const QString &name, const QStringList &members) {
    // The first id is "group_relay1". The "group_" prefix is needed, as participants() tells
    // groups from chats by it.
    const QString id = QStringLiteral("group_relay%1").arg(m_nextGroup++);
    Group group{name, QString(), {}};
    for (const auto &member : members) {
        const QString digits = digitsOnly(member);
        // Compared after the reduction to digits, so "+1 23" and "123" become one member, and an
        // entry without digits is skipped.
        if (!digits.isEmpty() && !group.members.contains(digits)) group.members.append(digits);
    }
    m_groups[id] = group;
    return id;
}

// Replaces the whole group and stores the members as given, without the clean-up createGroup()
// does; they should already be distinct and in digits.
void RelayDirectory::setGroup(const QString &groupId, const Group &group) {
    m_groups[groupId] = group;
}

const RelayDirectory::Group *RelayDirectory::findGroup(const QString &groupId) const {
    auto it = m_groups.find(groupId);
    return it == m_groups.end() ? nullptr : &it->second;
}

void RelayDirectory::addMembers(const QString &groupId, const QStringList &members) {
    auto it = m_groups.find(groupId);
    if (it == m_groups.end()) return;
    for (const auto &member : members) {
        const QString digits = digitsOnly(member);
        if (!digits.isEmpty() && !it->second.members.contains(digits)) it->second.members.append(digits);
    }
}

// The phone is compared as it stands, so it has to be in digits to match a stored member. An
// unknown group or member changes nothing.
void RelayDirectory::removeMember(const QString &groupId, const QString &phone) {
    auto it = m_groups.find(groupId);
    if (it != m_groups.end()) it->second.members.removeAll(phone);
}

// An unknown group still gives a complete room object, with empty name, photo and user list, so
// callers that must tell the difference use findGroup().
RelayJson RelayDirectory::groupRoom(const QString &groupId) const {
    RelayJson room = RelayJson::object();
    const auto *group = findGroup(groupId);
    room["id"] = str(groupId);
    room["name"] = group ? str(group->name) : std::string();
    room["photoURL"] = group ? str(group->photoUrl) : std::string();
    RelayJson users = RelayJson::array();
    if (group)
        for (const auto &member : group->members) users.push_back(str(member));
    room["users"] = users;
    return room;
}

QStringList RelayDirectory::participants(const QString &room) const {
    // Checked before the split, because "group_relay1" would also fall into two parts and pass for
    // a chat between "group" and "relay1".
    if (room.startsWith(QLatin1String("group_"))) {
        const auto *group = findGroup(room);
        return group ? group->members : QStringList();
    }
    const auto parts = room.split(QLatin1Char('_'));
    if (parts.size() != 2) return {};
    QStringList result{parts[0]};
    // A chat with oneself, such as "123_123", has one participant, so nothing is handled twice for
    // that account.
    if (parts[1] != parts[0]) result.append(parts[1]);
    return result;
}

QStringList RelayDirectory::roomsOf(const QString &phone) const {
    QStringList rooms;
    // Goes through the message streams, so a group or chat without a stream is not listed. Group
    // membership is read as it is now: a removed member no longer gets the room, whatever was sent
    // there before.
    for (const auto &[room, entries] : m_log) {
        (void)entries;
        if (participants(room).contains(phone)) rooms.append(room);
    }
    return rooms;
}

qint64 RelayDirectory::nextSeq(const QString &room) {
    // A new room starts at 0 and is raised before the return, so its first number is 1. That
    // leaves 0 free for lastSeq() to mean that no number has been given out.
    return ++m_seq[room];
}

qint64 RelayDirectory::lastSeq(const QString &room) const {
    auto it = m_seq.find(room);
    return it == m_seq.end() ? 0 : it->second;
}

// Keeps the order of the calls; history() does not sort, so entries should be appended in the
// order of their numbers.
void RelayDirectory::append(const QString &room, Entry entry) {
    m_log[room].push_back(std::move(entry));
}

std::vector<RelayJson> RelayDirectory::history(const QString &room, std::optional<qint64> afterSeq,
                                               qint64 since) const {
    std::vector<RelayJson> frames;
    auto it = m_log.find(room);
    if (it == m_log.end()) return frames;
    for (const auto &entry : it->second) {
        // When a sequence number is given it alone decides, and `since` is ignored. Both
        // comparisons are strict: with afterSeq 5 the entry numbered 5 is left out and 6 is the
        // first returned.
        const bool newer = afterSeq ? entry.seq > *afterSeq : entry.timestamp > since;
        if (newer) frames.push_back(entry.frame);
    }
    return frames;
}

void RelayDirectory::rememberPoll(const QString &messageId, const QString &room, const RelayJson &poll) {
    m_polls[messageId] = {room, poll};
}

std::optional<QString> RelayDirectory::pollRoom(const QString &messageId) const {
    auto it = m_polls.find(messageId);
    if (it == m_polls.end()) return std::nullopt;
    return it->second.first;
}

std::optional<RelayJson> RelayDirectory::vote(const QString &messageId, const QString &voter,
                                              const QString &optionId) {
    auto it = m_polls.find(messageId);
    if (it == m_polls.end()) return std::nullopt;
    const auto &[room, stored] = it->second;
    // Works on a copy, so a return for a missing option list or an unknown option leaves the
    // stored poll untouched.
    RelayJson poll = stored;
    auto options = poll.find("options");
    if (options == poll.end() || !options->is_array()) return std::nullopt;
    const std::string chosenId = str(optionId);
    const auto isChosen = [&](const RelayJson &option) {
        // Compares JSON values, so an option with a missing id or a number as id simply does not
        // match, where reading it as a string would throw.
        return option.is_object() && option.value("id", RelayJson()) == RelayJson(chosenId);
    };
    if (std::none_of(options->begin(), options->end(), isChosen)) return std::nullopt;
    const bool multiple = poll.value("allowsMultiple", false) == true;
    const RelayJson voterText(str(voter));
    for (auto &option : *options) {
        if (!option.is_object()) continue;
        auto &votes = option["votes"];
        if (!votes.is_array()) votes = RelayJson::array();
        auto mine = std::find(votes.begin(), votes.end(), voterText);
        if (isChosen(option)) {
            // A second vote for the same option takes the first back. In a single-choice poll
            // where the voter is on A, voting B removes them from A and adds them to B; voting B
            // again leaves them on neither.
            if (mine != votes.end()) votes.erase(mine);
            else votes.push_back(voterText);
        } else if (!multiple && mine != votes.end()) {
            votes.erase(mine);
        }
    }
    it->second.second = poll;
    // History hands out the stored frames, so the message that carried the poll is updated too.
    // Otherwise a device catching up later would see the old votes.
    for (auto &entry : m_log[room])
        if (entry.frame.value("messageId", RelayJson()) == RelayJson(str(messageId)) && entry.frame.contains("pollData"))
            entry.frame["pollData"] = poll;
    return poll;
}

RelayJson RelayDirectory::toJson() const {
    const auto texts = [](const QStringList &list) {
        RelayJson array = RelayJson::array();
        for (const auto &text : list) array.push_back(str(text));
        return array;
    };
    RelayJson accounts = RelayJson::array();
    for (const auto &[phone, account] : m_accounts) {
        RelayJson devices = RelayJson::array();
        for (const auto &device : account.devices) {
            RelayJson oneTime = RelayJson::array();
            for (const auto &key : device.oneTimePrekeys) oneTime.push_back(key);
            // A list made up of pairs that each begin with a string becomes a JSON object. A
            // device without a signed prekey is written with null, which fromJson() reads back as
            // none.
            devices.push_back({{"deviceId", str(device.deviceId)},
                               {"signedPrekey", device.signedPrekey.value_or(RelayJson())},
                               {"oneTimePrekeys", std::move(oneTime)}});
        }
        accounts.push_back({{"phone", str(phone)},
                            {"identityKey", str(account.identityKey)},
                            {"name", str(account.name)},
                            {"photoUrl", str(account.photoUrl)},
                            {"photoFile", str(account.photoFile)},
                            {"devices", std::move(devices)},
                            {"contacts", texts(account.contacts)},
                            {"hideStatus", account.hideStatus}});
    }
    RelayJson groups = RelayJson::object();
    for (const auto &[id, group] : m_groups)
        groups[str(id)] = {{"name", str(group.name)}, {"photoUrl", str(group.photoUrl)}, {"members", texts(group.members)}};
    RelayJson tokens = RelayJson::object();
    for (const auto &[token, phone] : m_restTokens) tokens[str(token)] = str(phone);
    RelayJson seqs = RelayJson::object();
    for (const auto &[room, seq] : m_seq) seqs[str(room)] = seq;
    RelayJson log = RelayJson::object();
    for (const auto &[room, entries] : m_log) {
        RelayJson stream = RelayJson::array();
        for (const auto &entry : entries)
            stream.push_back({{"seq", entry.seq}, {"timestamp", entry.timestamp}, {"frame", entry.frame}});
        log[str(room)] = std::move(stream);
    }
    RelayJson polls = RelayJson::object();
    for (const auto &[messageId, poll] : m_polls) polls[str(messageId)] = {{"room", str(poll.first)}, {"poll", poll.second}};
    return {{"accounts", std::move(accounts)}, {"groups", std::move(groups)}, {"restTokens", std::move(tokens)},
            {"seq", std::move(seqs)},          {"log", std::move(log)},       {"polls", std::move(polls)},
            {"nextGroup", m_nextGroup}};
}

std::optional<RelayDirectory> RelayDirectory::fromJson(const RelayJson &state) {
    const auto has = [&state](const char *key, bool array) {
        const auto it = state.find(key);
        return it != state.end() && (array ? it->is_array() : it->is_object());
    };
    // The sections must be present before they are read below, since operator[] on a const JSON
    // object must not be given a missing key.
    if (!state.is_object() || !has("accounts", true) || !has("groups", false) || !has("restTokens", false) ||
        !has("seq", false) || !has("log", false) || !has("polls", false))
        return std::nullopt;
    const auto text = [](const RelayJson &object, const char *key) {
        // A missing field reads as empty, but one that is present and not a string throws, which
        // the catch below turns into none.
        return QString::fromStdString(object.value(key, std::string()));
    };
    const auto texts = [](const RelayJson &array) {
        QStringList list;
        if (array.is_array())
            for (const auto &entry : array)
                if (entry.is_string()) list.append(QString::fromStdString(entry.get<std::string>()));
        return list;
    };
    // A stored state is the relay's own writing: a part of the wrong kind
    // makes the whole state unreadable rather than half restored.
    try {
        // Filled as a local object, so a failure halfway discards everything restored up to then.
        RelayDirectory directory;
        for (const auto &stored : state["accounts"]) {
            Account &account = directory.account(text(stored, "phone"));
            account.identityKey = text(stored, "identityKey");
            account.name = text(stored, "name");
            account.photoUrl = text(stored, "photoUrl");
            account.photoFile = text(stored, "photoFile");
            account.contacts = texts(stored.value("contacts", RelayJson::array()));
            account.hideStatus = stored.value("hideStatus", false);
            for (const auto &device : stored.value("devices", RelayJson::array())) {
                Device &restored = directory.device(account.phone, text(device, "deviceId"));
                if (const auto signedPrekey = device.value("signedPrekey", RelayJson()); signedPrekey.is_object())
                    restored.signedPrekey = signedPrekey;
                for (const auto &key : device.value("oneTimePrekeys", RelayJson::array()))
                    restored.oneTimePrekeys.push_back(key);
            }
        }
        for (const auto &[id, group] : state["groups"].items())
            directory.m_groups[QString::fromStdString(id)] =
                Group{text(group, "name"), text(group, "photoUrl"), texts(group.value("members", RelayJson::array()))};
        for (const auto &[token, phone] : state["restTokens"].items())
            directory.m_restTokens[QString::fromStdString(token)] = QString::fromStdString(phone.get<std::string>());
        // The counters are restored apart from the streams: a room stored with 7 gives out 8 next,
        // even if its stream is empty.
        for (const auto &[room, seq] : state["seq"].items())
            directory.m_seq[QString::fromStdString(room)] = seq.get<qint64>();
        for (const auto &[room, entries] : state["log"].items())
            for (const auto &entry : entries)
                directory.m_log[QString::fromStdString(room)].push_back(
                    Entry{entry.at("seq").get<qint64>(), entry.at("timestamp").get<qint64>(), entry.at("frame")});
        for (const auto &[messageId, poll] : state["polls"].items())
            directory.m_polls[QString::fromStdString(messageId)] = {text(poll, "room"), poll.at("poll")};
        // Carried over so that a new group does not take the id of a restored one; a state without
        // the field starts again at 1.
        directory.m_nextGroup = state.value("nextGroup", 1);
        return directory;
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

} // namespace velorin::test
