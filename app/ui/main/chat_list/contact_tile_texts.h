#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace velorin {

class AppLocalizations;
struct Contact;
struct Message;

// The second line of a chat row: what its newest message was and when.
struct LastMessagePreview {
    QString text;
    QString time;

    friend bool operator==(const LastMessagePreview &, const LastMessagePreview &) = default;
};

// What the second line of a chat row holds: a running media send hides the
// newest message; a chat without messages shows nothing.
struct TileSecondLine {
    enum class Kind { none, sending, preview };

    Kind kind = Kind::none;
    QString text;
    QString time;
    // The delivery mark goes before the preview: the newest message is mine
    // and its status known.
    bool showsStatus = false;

    friend bool operator==(const TileSecondLine &, const TileSecondLine &) = default;
};

// The words a chat row shows, decided without pixels.
class ContactTileTexts {
public:
    ContactTileTexts() = delete;

    // Media stand for themselves (a video before a photo before a GIF before
    // a voice message, whatever caption comes with them); a call summary reads
    // as its bubble does; other text is shown in the UI language when it is one
    // of the fixed wire texts, else as stored, as much as one line shows of
    // it. No message gives two empty texts.
    static LastMessagePreview lastMessagePreview(const std::optional<Message> &message, const AppLocalizations &strings);
    // `sending`: a media send to the chat runs.
    static TileSecondLine secondLine(const Contact &contact, const std::optional<Message> &newest, bool sending,
                                     const AppLocalizations &strings);
    // "HH:mm" of the time as stored, whatever the day.
    static QString formatTime(const QDateTime &time);

    static QString typing(const AppLocalizations &strings);
    static QString online();
    static QString offline();
    static QString sending(const AppLocalizations &strings);
};

} // namespace velorin
