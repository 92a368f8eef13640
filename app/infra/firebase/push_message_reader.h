#pragma once

#include <velorin/platform/push_messaging.h>

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velorin {

class AppLocalizations;
struct ParsedIncomingMessage;

// A chat message that arrives by push carries the fields of a websocket
// "message" frame as texts. This turns it into that frame, so it is read and
// opened by the same parser and checks as a frame, and adds what only the
// push path decides.
class PushMessageReader {
public:
    PushMessageReader() = delete;

    // The frame of the data map with `sender` and `messageId` as the push
    // path chose them. Empty values count as absent; "timestamp" and
    // "fileSize" become numbers when they are decimal integers (a time
    // outside the representable range counts as absent) and are left out
    // otherwise.
    static nlohmann::ordered_json frameOf(const platform::PushData &data, const QString &sender,
                                          const QString &messageId);

    // Nothing opened, yet the message came sealed: a sealed content key was
    // given, or a group message does not say plainly that it is unsealed
    // ("isEncrypted" absent counts as sealed, as on the websocket). The body
    // becomes the undecryptable placeholder, whatever it held, and a poll
    // with sealed texts is dropped. A one-to-one body is already judged so
    // by the parser.
    static void hideUnopenedBody(ParsedIncomingMessage &parsed, const platform::PushData &data,
                                 const AppLocalizations &strings);

    // What the chat list and the notification show in place of the body of
    // a media or location message, the first that applies: image, video,
    // audio, GIF, file ("📄 " and its name, or "📄 Soubor"), location. The
    // same in both languages.
    static std::optional<QString> mediaLabelOf(const ParsedIncomingMessage &parsed);
};

} // namespace velorin
