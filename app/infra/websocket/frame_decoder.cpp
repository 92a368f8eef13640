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

bool isJsonSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The closing quote of the string whose text starts at `from`: the first
// quote after it that no backslash escapes; -1 when there is none. A frame is
// mostly the text of its strings, which this passes over in long strides.
qsizetype closingQuote(QStringView text, qsizetype from) {
    for (qsizetype quote = text.indexOf(u'"', from); quote >= 0; quote = text.indexOf(u'"', quote + 1)) {
        qsizetype backslashes = 0;
        while (quote - backslashes > from && text[quote - backslashes - 1] == u'\\') ++backslashes;
        if (backslashes % 2 == 0) return quote;
    }
    return -1;
}

// What one pass over a frame's text finds, reading it as the parse does: the
// "type" of an object at the top (the last one there), and the deepest
// nesting of arrays and objects outside strings. It stops where the value at
// the top ends; whatever follows makes the text no JSON, which the parse then
// refuses.
struct FrameOutline {
    std::optional<QString> type;
    int deepest = 0;
};

FrameOutline outlineOf(QStringView text) {
    FrameOutline outline;
    int depth = 0;
    bool objectAtTop = false;
    // Inside the object at the top only: the next string is a key, a value
    // is awaited after its colon, and whether that key was "type".
    bool expectKey = false;
    bool awaitingValue = false;
    bool keyIsType = false;
    // The parse skips one byte-order mark at the very start of the text, and
    // only there.
    for (qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (isJsonSpace(c)) continue;
        const bool inObjectAtTop = depth == 1 && objectAtTop;
        if (c == u'"') {
            const qsizetype close = closingQuote(text, i + 1);
            if (close < 0) return outline;
            const QStringView token = text.sliced(i, close + 1 - i);
            if (inObjectAtTop && expectKey) {
                keyIsType = shortText(token) == QStringLiteral("type");
                expectKey = false;
            } else if (inObjectAtTop && awaitingValue && keyIsType) {
                outline.type = shortText(token);
            }
            if (inObjectAtTop) awaitingValue = false;
            if (depth == 0) return outline;
            i = close;
            continue;
        }
        // A value at the top that is no array or object nests nothing.
        if (depth == 0 && c != u'{' && c != u'[') return outline;
        // A value that is no string: the type read so far is no longer the frame's.
        if (inObjectAtTop && awaitingValue) {
            if (keyIsType) outline.type.reset();
            awaitingValue = false;
        }
        if (c == u'{' || c == u'[') {
            if (depth == 0) {
                objectAtTop = c == u'{';
                expectKey = objectAtTop;
            }
            outline.deepest = std::max(outline.deepest, ++depth);
        } else if (c == u'}' || c == u']') {
            if (--depth == 0) return outline;
        } else if (inObjectAtTop && c == u',') {
            expectKey = true;
        } else if (inObjectAtTop && c == u':') {
            awaitingValue = true;
        }
    }
    return outline;
}

void refuseBeyondItsBound(const QString &text, const std::optional<QString> &type,
                          const FrameDecoder::LengthBounds &bounds) {
    if (!type) return;
    const auto bound = bounds.constFind(*type);
    if (bound == bounds.cend() || text.size() <= *bound) return;
    throw FormatException(QStringLiteral("A \"%1\" frame of %2 characters is longer than its type takes.")
                              .arg(*type)
                              .arg(text.size()));
}

} // namespace

Json FrameDecoder::decode(const QString &text, const LengthBounds &bounds) {
    const FrameOutline outline = outlineOf(text);
    refuseBeyondItsBound(text, outline.type, bounds);
    if (outline.deepest > kMaxNesting) throw FormatException(QStringLiteral("The frame is nested too deeply."));
    auto json = Json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded()) throw FormatException(QStringLiteral("The frame is not JSON."));
    return json;
}

QCoro::Task<Json> FrameDecoder::decodeFrame(QString text, LengthBounds bounds) {
    if (decodesInBackground(text)) return decodeLong(std::move(text), std::move(bounds));
    auto json = decode(text, bounds);
    return ready(std::move(json));
}

std::optional<QString> FrameDecoder::typeOf(const QString &text) {
    return outlineOf(text).type;
}

} // namespace velorin
