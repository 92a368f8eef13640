#pragma once

#include "models/message.h"

#include <QStringList>

#include <optional>

namespace velorin {

// How the conversation reads the media fields of a message. A field holds
// URLs joined with ","; the entries that count are the non-empty ones after
// trimming, and the cache keys number those from 0, as the media cache
// writes them.
namespace message_media {

QStringList urlList(const std::optional<QString> &field);
// At least one of the image, video, audio, GIF and file fields is set (an
// empty text counts as set).
bool carriesMedia(const Message &message);
// The cache keys of everything the message carries, in the order they are
// tried: photos, videos, GIFs, then the bare id for a voice message or file.
QStringList cacheKeys(const Message &message);
// A trimmed text that is not empty and is not one of the fixed media texts.
bool hasRealText(const Message &message);

} // namespace message_media

} // namespace velorin
