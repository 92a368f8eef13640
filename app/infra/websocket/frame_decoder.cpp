#include "infra/websocket/frame_decoder.h"

#include "core/utils/run_in_background.h"
#include "models/format_exception.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

// Longer than any escaped form of a short type or of the key "type".
constexpr qsizetype kMaxScannedToken = 64;

QCoro::Task<Json> decodeInBackground(QString text, FrameDecoder::LengthBounds bounds) {
    return runInBackground(
        [text = std::move(text), bounds = std::move(bounds)] { return FrameDecoder::decode(text, bounds); });
}

QCoro::Task<Json> decodeLong(QString text, FrameDecoder::LengthBounds bounds) {
    auto task = decodeInBackground(std::move(text), std::move(bounds));
    auto json = co_await std::move(task);
    co_return json;
}

QCoro::Task<Json> ready(Json json) {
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

// The text of a short string token, quotes included, with its escapes
// undone; none for a long or broken one.
std::optional<QString> shortText(QStringView token) {
    if (token.size() > kMaxScannedToken) return std::nullopt;
    const QStringView inner = token.mid(1, token.size() - 2);
    if (!inner.contains(QLatin1Char('\\'))) return inner.toString();
    const auto json = Json::parse(token.toString().toStdString(), nullptr, false);
    if (!json.is_string()) return std::nullopt;
    return QString::fromStdString(json.get<std::string>());
}

void refuseBeyondItsBound(const QString &text, const FrameDecoder::LengthBounds &bounds) {
    if (bounds.isEmpty()) return;
    const qsizetype shortest = *std::min_element(bounds.cbegin(), bounds.cend());
    if (text.size() <= shortest) return;
    const auto type = FrameDecoder::typeOf(text);
    if (!type) return;
    const auto bound = bounds.constFind(*type);
    if (bound == bounds.cend() || text.size() <= *bound) return;
    throw FormatException(QStringLiteral("A \"%1\" frame of %2 characters is longer than its type takes.")
                              .arg(*type)
                              .arg(text.size()));
}

} // namespace

Json FrameDecoder::decode(const QString &text, const LengthBounds &bounds) {
    refuseBeyondItsBound(text, bounds);
    const std::string utf8 = text.toStdString();
    if (nestingOf(utf8) > kMaxNesting) throw FormatException(QStringLiteral("The frame is nested too deeply."));
    auto json = Json::parse(utf8, nullptr, false);
    if (json.is_discarded()) throw FormatException(QStringLiteral("The frame is not JSON."));
    return json;
}

QCoro::Task<Json> FrameDecoder::decodeFrame(QString text, LengthBounds bounds) {
    if (decodesInBackground(text)) return decodeLong(std::move(text), std::move(bounds));
    auto json = decode(text, bounds);
    return ready(std::move(json));
}

std::optional<QString> FrameDecoder::typeOf(const QString &text) {
    const QChar *chars = text.constData();
    const qsizetype length = text.size();
    std::optional<QString> type;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype stringStart = 0;
    // Inside the top-level object only: the next string is a key, a value
    // is awaited after its colon, and whether that key was "type".
    bool expectKey = false;
    bool awaitingValue = false;
    bool keyIsType = false;
    bool stringIsKey = false;
    bool stringIsType = false;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = chars[i].unicode();
        if (inString) {
            if (escaped) escaped = false;
            else if (c == u'\\') escaped = true;
            else if (c == u'"') {
                inString = false;
                if (stringIsKey) keyIsType = shortText(QStringView(chars + stringStart, i + 1 - stringStart)) == QStringLiteral("type");
                else if (stringIsType) type = shortText(QStringView(chars + stringStart, i + 1 - stringStart));
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') continue;
        if (depth == 0 && c != u'{') return std::nullopt;
        const bool topLevel = depth == 1;
        if (c == u'"') {
            inString = true;
            stringStart = i;
            stringIsKey = topLevel && expectKey;
            stringIsType = topLevel && awaitingValue && keyIsType;
            if (stringIsKey) expectKey = false;
            if (topLevel) awaitingValue = false;
            continue;
        }
        // A value that is no string: the type read so far is no longer the frame's.
        if (topLevel && awaitingValue) {
            if (keyIsType) type.reset();
            awaitingValue = false;
        }
        if (c == u'{' || c == u'[') {
            if (++depth == 1) expectKey = true;
        } else if (c == u'}' || c == u']') {
            if (--depth == 0) return type;
        } else if (topLevel && c == u',') {
            expectKey = true;
        } else if (topLevel && c == u':') {
            awaitingValue = true;
        }
    }
    return type;
}

} // namespace velorin
