/*
 * Keeps audio players alive under a message id once their rows are gone. keep() makes the player a
 * child of this object and follows its signals, take() hands it back without a parent, and drop()
 * deletes it. All three work on one hash, which holds at most one player per message.
 */
#include "ui/chat/media/playing_voices.h"

#include "ui/chat/media/audio_player.h"

namespace velorin {

PlayingVoices::~PlayingVoices() = default;

void PlayingVoices::keep(const QString &messageId, AudioPlayer *player, std::chrono::milliseconds position,
                         std::chrono::milliseconds duration) {
    // A player already kept for this message is released first, since the insert below would
    // overwrite its entry.
    drop(messageId);
    player->setParent(this);
    m_kept.insert(messageId, Kept{player, position, duration});
    connect(player, &AudioPlayer::positionChanged, this, [this, messageId](std::chrono::milliseconds at) {
        if (m_kept.contains(messageId)) m_kept[messageId].position = at;
    });
    connect(player, &AudioPlayer::durationChanged, this, [this, messageId](std::chrono::milliseconds length) {
        // A length of zero is ignored, so the one the row handed over stays.
        if (length.count() > 0 && m_kept.contains(messageId)) m_kept[messageId].duration = length;
    });
    // Nobody could press play again: a player that stops is done.
    connect(player, &AudioPlayer::stateChanged, this, [this, messageId](bool playing, bool completed) {
        if (!playing || completed) drop(messageId);
    });
    Q_EMIT kept(messageId);
}

PlayingVoices::Kept PlayingVoices::take(const QString &messageId) {
    const Kept kept = m_kept.take(messageId);
    if (kept.player) {
        // Cuts the connections made by keep(), or a player kept again later would be connected
        // twice.
        disconnect(kept.player, nullptr, this, nullptr);
        kept.player->setParent(nullptr);
    }
    return kept;
}

void PlayingVoices::drop(const QString &messageId) {
    const Kept kept = m_kept.take(messageId);
    if (!kept.player) return;
    disconnect(kept.player, nullptr, this, nullptr);
    // It may be telling us from inside one of its own signals.
    kept.player->deleteLater();
}

} // namespace velorin
