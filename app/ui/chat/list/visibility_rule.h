#pragma once

#include "models/message.h"

#include <QHash>
#include <QString>

#include <functional>

namespace velorin {

// Which messages a chat shows. Every message of a group; in a one-to-one
// chat a message with media only while one of its media is on this device,
// unless it has real text, a poll, an event or a location. Asking the media
// cache tests a file, so the answer is kept per message and media-cache
// generation and asked again only after the cache announced a change (or
// the message's media fields changed).
class VisibilityRule {
public:
    using IsCached = std::function<bool(const QString &cacheKey)>;

    explicit VisibilityRule(IsCached isCached) : m_isCached(std::move(isCached)) {}

    // The rule itself, asking `isCached` for each key until one answers true.
    static bool isShown(const Message &message, bool isGroup, const IsCached &isCached);

    bool isShown(const Message &message, bool isGroup);
    // The media cache changed: every kept answer is stale.
    void mediaChanged() { ++m_generation; }
    quint64 generation() const { return m_generation; }

private:
    struct Memo {
        quint64 generation = 0;
        QString mediaFields;
        bool anyCached = false;
    };

    static bool anyMediaCached(const Message &message, const IsCached &isCached);

    IsCached m_isCached;
    quint64 m_generation = 0;
    QHash<QString, Memo> m_memo;
};

} // namespace velorin
