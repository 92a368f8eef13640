#pragma once

#include <QString>

#include <optional>

namespace velorin {

// Where the payload of a tapped notification leads: a chat, or the result of
// an AI image job. A payload that is not a JSON object, or whose keys hold
// other kinds of values, leads nowhere.
struct NotificationRoute {
    enum class Kind { Chat, AiResult };

    Kind kind = Kind::Chat;
    QString roomId;
    // The AI job; none when the payload names none.
    std::optional<QString> aiJobId;

    // "roomId" wins over "aiResult", which counts only when it is the boolean true.
    static std::optional<NotificationRoute> decode(const QString &payload);
};

// What the payload of the notification that launched the program leaves for
// the router to open once the first screen is up.
struct LaunchTargets {
    std::optional<QString> deepLinkRoomId;
    // The empty text when the payload names no job.
    std::optional<QString> aiJobId;

    static LaunchTargets fromPayload(const QString &payload);
};

} // namespace velorin
