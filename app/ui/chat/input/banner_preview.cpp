/*
 * Shortens text for the banners; text.at(keep) is in range because only texts longer than the
 * limit get there.
 */
#include "ui/chat/input/banner_preview.h"

namespace velorin::banner_preview {

QString cutText(const QString &text, int limit) {
    if (text.size() <= limit) return text;
    int keep = limit;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate()) --keep;
    return text.left(keep) + QStringLiteral("...");
}

} // namespace velorin::banner_preview
