#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>

namespace velorin {

class WebSocketConnection;

// Reads every frame the server sends on a connection and hands it to its
// handler: the incoming message handler, the prekey requests, the message
// repository, the registration's challenge, the REST token, or one of the
// event streams. One table maps each frame type the server sends to its
// handler; a frame of any other type, or of none, is a chat message. A frame
// that does not decode, has a field of the wrong kind or whose handler fails
// is dropped; what its earlier steps did stays done.
class WebSocketFrameDispatcher {
public:
    WebSocketFrameDispatcher() = delete;

    // A "call-ice" frame carries one candidate, whose text and media id have
    // a length bound at the call (4096 characters each): even with every
    // character of both escaped, its frame fits in this. A longer one is
    // dropped before it is parsed, as is a call frame of another type longer
    // than its bound below.
    static constexpr qsizetype kMaxCallIceFrameChars = 64 * 1024;
    // A "call-offer" or "call-answer" frame carries one session description:
    // a real one is a few KiB, a few tens with every codec and candidate in
    // it, and 40 KiB of it fit in this with every character escaped.
    static constexpr qsizetype kMaxCallDescriptionFrameChars = 256 * 1024;
    // A "call-end" frame names its two ends and nothing more.
    static constexpr qsizetype kMaxCallEndFrameChars = 4 * 1024;

    // Whether a frame is longer than its type takes: such a frame is dropped
    // as it arrives, before it waits behind others.
    static bool isLongerThanItsTypeTakes(const QString &text);

    // Handles one frame's text to its end. Never fails.
    static QCoro::Task<void> onData(std::shared_ptr<WebSocketConnection> connection, QString text);

    // The frame types of the table, in no set order.
    static QStringList knownTypes();
};

} // namespace velorin
