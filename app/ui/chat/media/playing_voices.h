#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>

namespace velorin {

class AudioPlayer;

// The voice messages of one chat that play on while their rows are away:
// a row that leaves the screen hands its playing player here, and the row
// built again for the message takes it back with its position and length.
// A player kept here is let go when its recording ends or pauses, and with
// the chat.
class PlayingVoices : public QObject {
    Q_OBJECT
public:
    struct Kept {
        AudioPlayer *player = nullptr;
        std::chrono::milliseconds position{0};
        std::chrono::milliseconds duration{0};
    };

    using QObject::QObject;
    ~PlayingVoices() override;

    // Takes the player of the message (it becomes this object's child).
    void keep(const QString &messageId, AudioPlayer *player, std::chrono::milliseconds position,
              std::chrono::milliseconds duration);
    // The kept player of the message, handed over to the caller, who parents
    // it; none when no player of the message plays here.
    Kept take(const QString &messageId);
    bool holds(const QString &messageId) const { return m_kept.contains(messageId); }

Q_SIGNALS:
    // A player of the message is kept here now: a row of it may take it.
    void kept(const QString &messageId);

private:
    void drop(const QString &messageId);

    QHash<QString, Kept> m_kept;
};

} // namespace velorin
