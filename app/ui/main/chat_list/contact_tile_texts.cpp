/*
 * Turns a chat's newest message and the state of a media send into the strings a chat row shows.
 * secondLine makes the choice between a running send, a preview and nothing; for a preview it goes
 * through lastMessagePreview, which takes the words from previewText and the clock time from
 * formatTime. No state is kept here: the language comes in with `strings` on each call.
 */
#include "ui/main/chat_list/contact_tile_texts.h"

#include "l10n/app_localizations.h"
#include "models/contact.h"
#include "models/message.h"
#include "models/wire_text.h"
#include "ui/chat/content/call_summary.h"
#include "ui/theme/shown_text.h"

namespace velorin {

namespace {

// An empty URL counts as none, so a field that is set but blank falls through to the next check.
bool hasUrl(const std::optional<QString> &url) {
    return url && !url->isEmpty();
}

QString previewText(const Message &message, const AppLocalizations &strings) {
    if (hasUrl(message.videoUrl)) return QStringLiteral("🎥 Video");
    if (hasUrl(message.imageUrl)) return strings.tr2(QStringLiteral("📷 Photo"), QStringLiteral("📷 Fotka"));
    if (hasUrl(message.gifUrl)) return QStringLiteral("👾 GIF");
    if (hasUrl(message.audioUrl))
        return strings.tr2(QStringLiteral("🎤 Voice message"), QStringLiteral("🎤 Hlasová zpráva"));
    // Tried before the plain-text path, so a call summary gets its own line, built with the
    // message's time, instead of the raw wire text.
    if (const auto call = WireText::parseCallSummary(message.text))
        return CallSummary::oneLine(*call, message.timestamp, strings);
    return shown_text::oneLinePrefix(WireText::localize(message.text, strings).value_or(message.text));
}

} // namespace

LastMessagePreview ContactTileTexts::lastMessagePreview(const std::optional<Message> &message,
                                                        const AppLocalizations &strings) {
    if (!message) return {};
    return {previewText(*message, strings), formatTime(message->timestamp)};
}

TileSecondLine ContactTileTexts::secondLine(const Contact &contact, const std::optional<Message> &newest, bool sending,
                                            const AppLocalizations &strings) {
    // Decided before the newest message is looked at, so this line has no time and no delivery
    // mark.
    if (sending) return {TileSecondLine::Kind::sending, ContactTileTexts::sending(strings), QString(), false};
    const auto preview = lastMessagePreview(newest, strings);
    // Covers both a missing message and one whose preview comes out empty; a time is not shown
    // without words.
    if (preview.text.isEmpty()) return {};
    const bool showsStatus = contact.isLastMessageMine && contact.lastMessageStatus.has_value();
    return {TileSecondLine::Kind::preview, preview.text, preview.time, showsStatus};
}

QString ContactTileTexts::formatTime(const QDateTime &time) {
    return time.toString(QStringLiteral("HH:mm"));
}

QString ContactTileTexts::typing(const AppLocalizations &strings) {
    return strings.tr2(QStringLiteral("typing…"), QStringLiteral("píše..."));
}

QString ContactTileTexts::online() {
    return QStringLiteral("online");
}

QString ContactTileTexts::offline() {
    return QStringLiteral("offline");
}

QString ContactTileTexts::sending(const AppLocalizations &strings) {
    return strings.tr2(QStringLiteral("Sending..."), QStringLiteral("Odesílá se..."));
}

} // namespace velorin
