#include "infra/websocket/frame_decoder.h"

#include "core/utils/run_in_background.h"
#include "models/format_exception.h"

#include <nlohmann/json.hpp>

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

} // namespace

nlohmann::ordered_json FrameDecoder::decode(const QString &text) {
    auto json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded()) throw FormatException(QStringLiteral("The frame is not JSON."));
    return json;
}

QCoro::Task<nlohmann::ordered_json> FrameDecoder::decodeFrame(QString text) {
    if (decodesInBackground(text)) return decodeLong(std::move(text));
    auto json = decode(text);
    return ready(std::move(json));
}

} // namespace velorin
