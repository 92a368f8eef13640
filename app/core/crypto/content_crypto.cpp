/*
 * Passes the question, the option texts and the reaction values one by one through CryptoUtils, so
 * each text gets its own nonce and tag under the one content key. The isEncrypted flag steers the
 * poll methods: sealing skips a poll that has it set and opening skips one that has it clear. Each
 * method builds a new value and leaves its arguments untouched.
 */
#include "core/crypto/content_crypto.h"

#include "core/crypto/crypto_exception.h"
#include "core/crypto/crypto_utils.h"
#include "core/utils/log.h"

#include <QHash>

namespace velorin {

PollData ContentCrypto::sealPoll(const PollData &poll, const QByteArray &contentKey) {
    // A second layer would not come off again, since opening removes one and clears the flag.
    if (poll.isEncrypted) return poll;
    const QString question = CryptoUtils::encrypt(poll.question, contentKey);
    QList<PollOption> options;
    options.reserve(poll.options.size());
    for (const auto &option : poll.options)
        options.append(PollOption{option.id, CryptoUtils::encrypt(option.text, contentKey), option.votes});
    return poll.copyWith(std::move(options), PollData::Changes{true, question});
}

PollData ContentCrypto::openPoll(const PollData &poll, const std::optional<QByteArray> &contentKey) {
    if (!poll.isEncrypted || !contentKey) return poll;
    try {
        const QString question = CryptoUtils::decrypt(poll.question, *contentKey);
        QList<PollOption> options;
        options.reserve(poll.options.size());
        for (const auto &option : poll.options)
            options.append(PollOption{option.id, CryptoUtils::decrypt(option.text, *contentKey), option.votes});
        // Reached only when every text has opened; an earlier throw drops the partly filled list.
        return poll.copyWith(std::move(options), PollData::Changes{false, question});
    } catch (const CryptoException &error) {
        logTagged("[Velorin poll]") << "could not open the poll text:" << error.toString();
        return poll;
    }
}

PollData ContentCrypto::applyVotes(const PollData &poll, const PollData &withVotes) {
    QHash<QString, QStringList> votesById;
    for (const auto &option : withVotes.options) votesById.insert(option.id, option.votes);
    QList<PollOption> options;
    options.reserve(poll.options.size());
    // An option missing from the second poll keeps its own voters, while one present with an empty
    // list loses them. With A:[x], B:[y] and a second poll holding only A:[], the result is A:[],
    // B:[y].
    for (const auto &option : poll.options)
        options.append(PollOption{option.id, option.text, votesById.value(option.id, option.votes)});
    return poll.copyWith(std::move(options));
}

QString ContentCrypto::openReaction(const QString &value, const std::optional<QByteArray> &contentKey) {
    if (value.isEmpty() || !contentKey) return value;
    try {
        return CryptoUtils::decrypt(value, *contentKey);
    } catch (const CryptoException &) {
        // A plain emoji lands here too, as it is not base64 text, and is shown as it is.
        return value;
    }
}

ReactionsMap ContentCrypto::openReactions(const ReactionsMap &reactions, const std::optional<QByteArray> &contentKey) {
    if (!contentKey || reactions.isEmpty()) return reactions;
    ReactionsMap opened;
    for (const auto &[user, value] : reactions) opened.set(user, openReaction(value, contentKey));
    return opened;
}

} // namespace velorin
