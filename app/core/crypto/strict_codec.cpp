/*
 * Wraps Qt's decoders so that malformed input gives none instead of a partial or repaired result.
 */
#include "core/crypto/strict_codec.h"

#include <QStringDecoder>

namespace velorin {

std::optional<QByteArray> decodeBase64Strict(const QString &text) {
    // Refuses missing fill: "QQ" has 2 characters and fails, "QQ==" has 4 and passes.
    if (text.size() % 4 != 0) return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
    return std::move(result.decoded);
}

std::optional<QString> decodeUtf8Strict(const QByteArray &bytes) {
    // Stateless makes a sequence cut off at the end an error.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion to QString runs the decoder, so hasError means something only afterwards.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace velorin
