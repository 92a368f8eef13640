#pragma once

#include <QHash>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace velorin {

// Turns the text of an incoming frame into its JSON value. Long texts are
// decoded on a pool thread so a history batch does not stall the UI.
class FrameDecoder {
public:
    // In characters (UTF-16 units); anything longer goes to the background.
    static constexpr qsizetype kForegroundLimit = 32768;
    // No frame of the protocol nests nearly this deep; copying or printing a
    // value nested without bound would exhaust the stack.
    static constexpr int kMaxNesting = 64;

    // The longest text, in characters, taken for a frame of each type; a
    // type not named takes what the connection takes.
    using LengthBounds = QHash<QString, qsizetype>;

    static bool decodesInBackground(const QString &text) { return text.size() > kForegroundLimit; }
    // Raises `FormatException` for a text that is not JSON, nests deeper
    // than `kMaxNesting`, or is longer than `bounds` take for its type. The
    // type and the nesting are read off the text itself in one pass, as the
    // parse reads them, before anything is parsed, so a long frame of a short
    // type costs no copies of it.
    static nlohmann::ordered_json decode(const QString &text, const LengthBounds &bounds = {});
    // `decode`, on a pool thread when the text is long.
    static QCoro::Task<nlohmann::ordered_json> decodeFrame(QString text, LengthBounds bounds = {});
    // The "type" of an object text as the parse reads it (the last one at
    // the top level, after the one byte-order mark the parse skips), found
    // without copying the text; none when the text is no object or its type
    // is no string of a few characters.
    static std::optional<QString> typeOf(const QString &text);
};

} // namespace velorin
