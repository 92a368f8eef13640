/*
 * Works out how an arriving message fits what this device already holds, from its arguments alone
 * and with no shared state. A legacy reaction text is taken apart, a server room id becomes the
 * local chat id, and an incoming copy is combined with the stored one, with mergeWithLocal leaving
 * the poll to mergePoll. maySupersede and mayTakeFirstPoll only answer yes or no. mergeWithLocal
 * does not ask maySupersede itself, so that check has to come before the merge.
 */
#include "data/repository/incoming_processor.h"

#include "core/crypto/content_crypto.h"
#include "core/phone_utils.h"
#include "data/local/tables/message_table.h"
#include "l10n/chat_dialog_texts.h"
#include "models/message.h"

#include <QStringList>

namespace velorin {

namespace {
const QString kReactionPrefix = QStringLiteral("[REACTION:");
const QString kReactionEnd = QStringLiteral("] ");
const QString kGroupPrefix = QStringLiteral("group_");
} // namespace

IncomingProcessor::StructuredData IncomingProcessor::resolveStructuredData(StructuredData incoming,
                                                                           const QString &text,
                                                                           const std::optional<Message> &stored) {
    // A deleted message must not get its event, place or poll back from the stored copy, so the
    // marker text returns before any filling in.
    if (text == deletedMessageMarker || !stored) return incoming;
    if (!incoming.event) incoming.event = stored->eventData;
    if (!incoming.location) incoming.location = stored->locationData;
    if (!incoming.poll) incoming.poll = stored->pollData;
    return incoming;
}

std::optional<IncomingProcessor::LegacyReaction> IncomingProcessor::tryParseLegacyReactionText(const QString &text) {
    if (!text.startsWith(kReactionPrefix)) return std::nullopt;
    const qsizetype end = text.indexOf(kReactionEnd);
    if (end < 0) return std::nullopt;
    // For "[REACTION:x] 42" the prefix is 10 characters long and the bracket stands at 11, so the
    // emoji is the one character at 10. The id starts at 13, after the bracket and the space.
    const qsizetype close = text.indexOf(QLatin1Char(']'), kReactionPrefix.size());
    LegacyReaction reaction;
    reaction.emoji = text.mid(kReactionPrefix.size(), close - kReactionPrefix.size());
    reaction.messageId = text.mid(end + kReactionEnd.size()).trimmed();
    // A reaction that names no message has nothing to attach to, so the text counts as no
    // reaction.
    if (reaction.messageId.isEmpty()) return std::nullopt;
    return reaction;
}

QString IncomingProcessor::toLocalRoomId(const QString &serverRoomId, const QString &sender, const QString &myPhone) {
    if (serverRoomId.startsWith(kGroupPrefix)) return serverRoomId;
    QString room;
    if (serverRoomId.contains(QLatin1Char('_'))) {
        QStringList parts;
        // Parts without a digit are dropped, so neither an empty nor a purely alphabetic part can
        // become the room.
        for (const auto &part : serverRoomId.split(QLatin1Char('_'))) {
            const QString digits = digitsOnly(part);
            if (!digits.isEmpty()) parts.append(digits);
        }
        const QString mine = digitsOnly(myPhone);
        // The first part that is not mine wins: "111_222" gives "111" when my digits are "222".
        // With "222_222" none differs, and the fallback below takes "222", the chat with myself.
        for (const auto &part : parts) {
            if (part != mine) {
                room = part;
                break;
            }
        }
        if (room.isEmpty() && !parts.isEmpty()) room = parts.first();
    } else {
        room = digitsOnly(serverRoomId);
    }
    return room.isEmpty() ? digitsOnly(sender) : room;
}

bool IncomingProcessor::mayTakeFirstPoll(const Message &stored) {
    // A url that is set but empty counts as no attachment.
    const auto carries = [](const std::optional<QString> &url) { return url && !url->isEmpty(); };
    if (carries(stored.imageUrl) || carries(stored.videoUrl) || carries(stored.audioUrl) || carries(stored.gifUrl) ||
        carries(stored.fileUrl) || stored.eventData || stored.locationData)
        return false;
    // The text a poll message is sent with, in either language of its sender.
    const auto pollText = [&](const char *prefix) { return stored.text.startsWith(QString::fromUtf8(prefix)); };
    return stored.text.isEmpty() || pollText(chat_dialog_texts::kPollPrefix.english) ||
           pollText(chat_dialog_texts::kPollPrefix.czech);
}

bool IncomingProcessor::maySupersede(const Message &incoming, const Message &stored) {
    return incoming.roomId == stored.roomId && cleanPhoneOrRoomId(incoming.sender) == cleanPhoneOrRoomId(stored.sender);
}

Message IncomingProcessor::mergeWithLocal(const Message &incoming, const std::optional<Message> &stored) {
    if (!stored) return incoming;
    Message merged = incoming;
    if (!merged.locationData) merged.locationData = stored->locationData;
    if (!merged.eventData) merged.eventData = stored->eventData;
    merged.pollData = mergePoll(incoming.pollData, stored->pollData);
    // Flags are joined with "or", so an arriving copy that lacks one cannot clear it.
    merged.isRead = incoming.isRead || stored->isRead;
    merged.isEdited = incoming.isEdited || stored->isEdited;
    merged.isPinned = incoming.isPinned || stored->isPinned;
    merged.isFilePinned = incoming.isFilePinned || stored->isFilePinned;
    if (merged.reactions.isEmpty()) merged.reactions = stored->reactions;
    // An equal rank keeps the incoming status; only a strictly higher stored one wins, so a late
    // copy cannot take a message back to an earlier state.
    if (stored->status.rank() > incoming.status.rank()) merged.status = stored->status;
    return merged;
}

std::optional<PollData> IncomingProcessor::mergePoll(const std::optional<PollData> &incoming,
                                                     const std::optional<PollData> &stored) {
    if (!incoming) return stored;
    if (!stored) return incoming;
    // The stored poll is still sealed and the incoming one is readable, so the readable one
    // replaces it whole instead of having votes applied to it.
    if (stored->isEncrypted && !incoming->isEncrypted) return incoming;
    return ContentCrypto::applyVotes(*stored, *incoming);
}

} // namespace velorin
