/*
 * Converts between Qt and JSON values and reads frame fields without throwing on a missing or
 * wrongly typed one. A frame that is not an object reads as having no fields, because find() then
 * returns end().
 */
#include "support/relay/relay_frames.h"

namespace velorin::test {

std::string toStd(const QString &text) {
    return text.toStdString();
}

QString textOf(const RelayJson &frame, const char *key) {
    auto it = frame.find(key);
    return it != frame.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::optional<qint64> numberOf(const RelayJson &frame, const char *key) {
    auto it = frame.find(key);
    if (it == frame.end() || !it->is_number()) return std::nullopt;
    // Read through double so that fractional numbers are accepted too; the fraction is cut off,
    // 12.9 giving 12.
    return static_cast<qint64>(it->get<double>());
}

QStringList textsOf(const RelayJson &frame, const char *key) {
    QStringList texts;
    if (auto list = frame.find(key); list != frame.end() && list->is_array())
        for (const auto &entry : *list)
            if (entry.is_string()) texts.append(QString::fromStdString(entry.get<std::string>()));
    return texts;
}

RelayJson framed(const char *type) {
    RelayJson frame = RelayJson::object();
    frame["type"] = type;
    return frame;
}

} // namespace velorin::test
