#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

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

    static bool decodesInBackground(const QString &text) { return text.size() > kForegroundLimit; }
    // Raises `FormatException` for a text that is not JSON or nests deeper
    // than `kMaxNesting`.
    static nlohmann::ordered_json decode(const QString &text);
    // `decode`, on a pool thread when the text is long.
    static QCoro::Task<nlohmann::ordered_json> decodeFrame(QString text);
};

} // namespace velorin
