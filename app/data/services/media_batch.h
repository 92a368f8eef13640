#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

// The files the user picked for one chat message, as the outbox keeps them
// and the media send turns them into one message.
struct MediaBatch {
    // The chat's id (a phone's digits or a group id) and the user's own phone.
    QString contactPhone;
    QString myPhone;
    QStringList images;
    QStringList videos;
    // GIFs and stickers.
    QStringList gifs;
    std::optional<QString> audio;
    std::optional<QList<double>> audioSamples;
    std::optional<QString> file;
    std::optional<QString> fileName;
    std::optional<qint64> fileSizeBytes;
    std::optional<QString> replyToId;
    // The id the message takes. Fixed when the task is queued, so that a
    // batch run again after an interruption is still the same message.
    std::optional<QString> messageId;

    bool isEmpty() const { return images.isEmpty() && videos.isEmpty() && gifs.isEmpty() && !audio && !file; }
};

} // namespace velorin
