/*
 * Writes a stored message as a compact JSON record and reads such a record back into a row for the
 * database. Writing leaves out absent values and cleared optional flags, and reading supplies the
 * matching defaults, so the key names and defaults of both directions must change together.
 * Reading goes through RecordReader, which throws at the first unusable value; fromJson catches
 * that and returns none, so a caller gets a whole row or nothing. Poll, event and location travel
 * as JSON text inside a string value, not as nested objects.
 */
#include "infra/sync/sync_processor.h"

#include "core/phone_utils.h"
#include "data/local/converters.h"
#include "data/local/tables/message_table.h"
#include "models/format_exception.h"
#include "models/json_parse.h"

#include <nlohmann/json.hpp>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

// The record is stricter than a frame: a number with a fraction is not an
// integer and a JSON boolean is not a flag, so a peer that writes the record
// another way is refused rather than half understood. Null counts as absent.
class RecordReader {
public:
    // Keeps a reference to the record, so the reader must not outlive it.
    explicit RecordReader(const Json &record) : m_record(record) {
        if (!record.is_object()) fail();
    }

    // The pointer leads into the record itself; nullptr stands for a missing key as well as for
    // null.
    const Json *find(const char *key) const {
        const auto it = m_record.find(key);
        return it == m_record.end() || it->is_null() ? nullptr : &*it;
    }

    // Absent gives none, but a value of another kind throws, so a caller can tell "not sent" from
    // "sent wrongly".
    std::optional<QString> text(const char *key) const {
        const auto *value = find(key);
        if (!value) return std::nullopt;
        if (!value->is_string()) fail();
        return QString::fromStdString(value->get<std::string>());
    }

    // An empty text is accepted; only an absent or null value fails here.
    QString requiredText(const char *key) const {
        auto value = text(key);
        if (!value) fail();
        return *value;
    }

    std::optional<qint64> integer(const char *key) const {
        const auto *value = find(key);
        if (!value) return std::nullopt;
        // The library counts unsigned numbers as integers too, and its parser stores non-negative
        // ones as unsigned. Those are left to the next test, which checks that they fit.
        if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<qint64>();
        // The largest value taken is 9,223,372,036,854,775,807; one more would turn negative in
        // the conversion, so it fails instead.
        if (value->is_number_unsigned() && value->get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(value->get<quint64>());
        fail();
    }

    // Absent, 0 and 2 all read as false, but a value that is not an integer, such as true, fails
    // the whole record.
    bool flag(const char *key) const { return integer(key).value_or(0) == 1; }

    // The JSON object that the text under `key` holds, or under `legacyKey`
    // when `key` is absent.
    std::optional<Json> embeddedObject(const char *key, const char *legacyKey) const {
        auto encoded = text(key);
        // The older key is tried only when the first is absent or null. A present but unusable
        // value under the first key fails without looking at the older one.
        if (!encoded) encoded = text(legacyKey);
        if (!encoded) return std::nullopt;
        auto decoded = parseJson(encoded->toStdString());
        if (!decoded || !decoded->is_object()) fail();
        return decoded;
    }

    // Static, so that fromJson can refuse values by its own checks in the same way as the reader
    // does.
    [[noreturn]] static void fail() { throw FormatException(QStringLiteral("Unusable sync record")); }

private:
    const Json &m_record;
};

// A server room id of a one-to-one chat names both phones; the chat is the
// partner's.
QString roomOf(const QString &chatId, const QString &ownPhone) {
    // Group ids may contain underscores themselves, so they are kept whole before any splitting;
    // an id without an underscore is already the partner's.
    if (chatId.startsWith(QLatin1String("group_")) || !chatId.contains(QLatin1Char('_'))) return chatId;
    const QString own = digitsOnly(ownPhone);
    const QStringList parts = chatId.split(QLatin1Char('_'));
    // Takes the first part whose digits differ from the own phone: for "111_222" and own phone
    // "111" that is "222". The part is returned as written, not reduced to digits.
    for (const auto &part : parts)
        if (digitsOnly(part) != own) return part;
    // Reached when each part is the own phone, as in "111_111", a chat with oneself.
    return parts.first();
}

// A present but empty text is still written; only an absent one drops the key.
void putText(Json &record, const char *key, const std::optional<QString> &value) {
    if (value) record[key] = value->toStdString();
}

// A missing key reads back as false through RecordReader::flag, so nothing is lost by leaving it
// out.
void putFlag(Json &record, const char *key, bool value) {
    if (value) record[key] = 1;
}

} // namespace

Json SyncProcessor::toJson(const MessageEntry &row) {
    Json record = Json::object();
    record["id"] = row.id.toStdString();
    record["chatId"] = row.chatId.toStdString();
    record["sender"] = row.sender.toStdString();
    record["text"] = row.messageText.toStdString();
    record["ts"] = row.timestamp;
    // The number is the status position, which fromJson accepts only from 0 to 5; a status with a
    // higher position would make the other end refuse the record.
    record["st"] = row.status.position();
    record["read"] = row.isRead ? 1 : 0;
    putText(record, "img", row.imageUrl);
    putText(record, "vid", row.videoUrl);
    putText(record, "gif", row.gifUrl);
    putText(record, "aud", row.audioUrl);
    putText(record, "file", row.fileUrl);
    putText(record, "fname", row.fileName);
    if (row.fileSizeBytes) record["fsz"] = *row.fileSizeBytes;
    putText(record, "rpl", row.replyToId);
    // Left out when empty, which fromJson turns back into an empty map.
    if (!row.reactions.isEmpty()) record["rx"] = ReactionsMapConverter::toSql(row.reactions).toStdString();
    putText(record, "pollData", PollDataConverter::toSql(row.pollData));
    putText(record, "eventData", EventDataConverter::toSql(row.eventData));
    putText(record, "locationData", LocationDataConverter::toSql(row.locationData));
    putFlag(record, "ed", row.isEdited);
    putFlag(record, "pin", row.isPinned);
    putFlag(record, "fpin", row.isFilePinned);
    putText(record, "pdc", row.pendingDecryptCiphertext);
    putText(record, "gck", row.groupContentKey);
    return record;
}

std::optional<MessageEntryCompanion> SyncProcessor::fromJson(const Json &record, const QString &ownPhone) {
    try {
        const RecordReader reader(record);
        MessageEntryCompanion row;
        const auto reactions = reader.text("rx");
        // Assigned even when the record has none, so the column is always part of the write;
        // SyncMessageMerge relies on emptiness, not absence, to keep stored reactions.
        row.reactions = reactions ? ReactionsMapConverter::fromSql(*reactions) : ReactionsMap();
        // The column is assigned only inside the branch. Assigning none otherwise would make the
        // write clear a stored poll; event and location below follow the same rule.
        if (auto poll = reader.embeddedObject("pollData", "poll")) {
            auto read = PollData::fromJson(*poll);
            // Bounds are checked after parsing, since a poll can be well formed and still out of
            // range; a failure here refuses the whole message.
            read.checkBounds();
            row.pollData = std::optional(std::move(read));
        }
        if (auto event = reader.embeddedObject("eventData", "event"))
            row.eventData = std::optional(EventData::fromJson(*event));
        if (auto location = reader.embeddedObject("locationData", "loc")) {
            auto read = LocationData::fromJson(*location);
            read.checkRange();
            row.locationData = std::optional(std::move(read));
        }

        row.chatId = roomOf(reader.requiredText("chatId"), ownPhone);
        row.id = reader.requiredText("id");
        row.sender = reader.requiredText("sender");
        row.messageText = reader.text("text").value_or(QString());
        // The time has no default: a record without it is refused, while a missing text merely
        // becomes empty.
        const auto timestamp = reader.integer("ts");
        if (!timestamp) RecordReader::fail();
        row.timestamp = *timestamp;
        const auto position = reader.integer("st").value_or(0);
        // The range is tested on the 64-bit value before it is narrowed: 4,294,967,297 cast to int
        // would typically become 1 and pass as a real status. A missing "st" counts as position 0.
        const auto status = position >= 0 && position <= 5 ? MessageStatus::fromPosition(int(position)) : std::nullopt;
        if (!status) RecordReader::fail();
        row.status = *status;

        row.isRead = reader.flag("read");
        row.isEdited = reader.flag("ed");
        row.isPinned = reader.flag("pin");
        row.isFilePinned = reader.flag("fpin");

        // These are assigned even when absent, so unlike the poll, a missing key writes none into
        // the column.
        row.imageUrl = reader.text("img");
        row.videoUrl = reader.text("vid");
        row.gifUrl = reader.text("gif");
        row.audioUrl = reader.text("aud");
        row.fileUrl = reader.text("file");
        row.fileName = reader.text("fname");
        row.replyToId = reader.text("rpl");
        row.pendingDecryptCiphertext = reader.text("pdc");
        row.groupContentKey = reader.text("gck");
        row.fileSizeBytes = reader.integer("fsz");
        return row;
    } catch (const std::exception &) {
        // Covers the reader's own failures and whatever the model parsers and converters throw;
        // the partly filled row is discarded.
        return std::nullopt;
    }
}

} // namespace velorin
