#include "data/local/outbox_path_list.h"

#include <nlohmann/json.hpp>

namespace velorin {

QString OutboxPathList::encode(const QStringList &paths) {
    auto array = nlohmann::ordered_json::array();
    for (const auto &path : paths) array.push_back(path.toStdString());
    return QString::fromStdString(array.dump());
}

QStringList OutboxPathList::decode(const std::optional<QString> &stored) {
    if (!stored) return {};
    QStringList paths;
    // A joined row always starts with a path, and the paths of this program
    // are absolute: only the array form starts with "[".
    if (stored->startsWith(QLatin1Char('['))) {
        const auto array = nlohmann::ordered_json::parse(stored->toStdString(), nullptr, false);
        if (array.is_array()) {
            for (const auto &item : array)
                if (item.is_string() && !item.get<std::string>().empty())
                    paths.append(QString::fromStdString(item.get<std::string>()));
            return paths;
        }
    }
    for (const auto &part : stored->split(QLatin1Char(','), Qt::SkipEmptyParts)) paths.append(part);
    return paths;
}

} // namespace velorin
