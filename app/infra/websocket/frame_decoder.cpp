#include "infra/websocket/frame_decoder.h"

#include "core/utils/run_in_background.h"
#include "models/format_exception.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace velorin {

namespace {

QCoro::Task<nlohmann::ordered_json> decodeInBackground(QString text) {
    return runInBackground([text = std::move(text)] { return FrameDecoder::decode(text); });
}

QCoro::Task<nlohmann::ordered_json> decodeLong(QString text) {
    auto task = decodeInBackground(std::move(text));
    auto json = co_await std::move(task);
    co_return json;
}

QCoro::Task<nlohmann::ordered_json> ready(nlohmann::ordered_json json) {
    co_return json;
}

// The deepest nesting of arrays and objects, counted outside strings.
int nestingOf(const std::string &text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

nlohmann::ordered_json FrameDecoder::decode(const QString &text) {
    const std::string utf8 = text.toStdString();
    if (nestingOf(utf8) > kMaxNesting) throw FormatException(QStringLiteral("The frame is nested too deeply."));
    auto json = nlohmann::ordered_json::parse(utf8, nullptr, false);
    if (json.is_discarded()) throw FormatException(QStringLiteral("The frame is not JSON."));
    return json;
}

QCoro::Task<nlohmann::ordered_json> FrameDecoder::decodeFrame(QString text) {
    if (decodesInBackground(text)) return decodeLong(std::move(text));
    auto json = decode(text);
    return ready(std::move(json));
}

} // namespace velorin
