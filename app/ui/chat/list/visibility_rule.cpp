/*
 * Decides whether a message appears in a chat. The static isShown asks the media cache directly,
 * while the member isShown remembers the answer in m_memo by message id and asks again once the
 * generation or the media fields differ.
 */
#include "ui/chat/list/visibility_rule.h"

#include "ui/chat/message_media.h"

#include <algorithm>

namespace velorin {

namespace {

// What the cached answer depends on besides the cache: the media fields.
QString mediaFieldsOf(const Message &message) {
    QString fields;
    for (const auto *field : {&message.imageUrl, &message.videoUrl, &message.gifUrl, &message.audioUrl, &message.fileUrl}) {
        // A field that is set but empty gives "+", a missing one "-", so the two differ. The
        // separator keeps neighbouring fields from running together.
        fields += field->has_value() ? QLatin1Char('+') + **field : QStringLiteral("-");
        fields += QChar(0x1F);
    }
    return fields;
}

bool shownWithoutMedia(const Message &message) {
    return message_media::hasRealText(message) || message.pollData || message.eventData || message.locationData;
}

} // namespace

bool VisibilityRule::anyMediaCached(const Message &message, const IsCached &isCached) {
    const QStringList keys = message_media::cacheKeys(message);
    // Stops at the first cached key; a message with no keys counts as not cached.
    return std::any_of(keys.begin(), keys.end(), [&](const QString &key) { return isCached(key); });
}

bool VisibilityRule::isShown(const Message &message, bool isGroup, const IsCached &isCached) {
    if (isGroup || !message_media::carriesMedia(message)) return true;
    return anyMediaCached(message, isCached) || shownWithoutMedia(message);
}

bool VisibilityRule::isShown(const Message &message, bool isGroup) {
    if (isGroup || !message_media::carriesMedia(message)) return true;
    // Tested before the memo, so the cache is asked only when its answer decides.
    if (shownWithoutMedia(message)) return true;
    const QString fields = mediaFieldsOf(message);
    auto memo = m_memo.find(message.id);
    if (memo == m_memo.end() || memo->generation != m_generation || memo->mediaFields != fields) {
        const bool cached = anyMediaCached(message, m_isCached);
        memo = m_memo.insert(message.id, Memo{m_generation, fields, cached});
    }
    return memo->anyCached;
}

} // namespace velorin
