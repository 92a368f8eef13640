/*
 * Reads the sticker poses from a JSON resource built into the program and gives each thread a
 * table it can use. `readPoses` parses the rows and their SVG paths; `all` returns that table on
 * the application's thread and a detached copy elsewhere, and `byId` searches whichever table the
 * caller's thread has. Malformed data throws instead of being skipped.
 */
#include "core/avatar/avatar_pose.h"

#include "core/avatar/avatar_tables.h"
#include "core/avatar/svg_path_parser.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velorin {

namespace {

using Json = nlohmann::json;

const QString kDataFile = QStringLiteral(":/avatar/avatar_poses.json");

QString textOf(const Json &json, const char *key) {
    return QString::fromStdString(json.at(key).get<std::string>());
}

// Only a missing key gives none; a JSON null or another type under the key throws.
std::optional<QString> optionalTextOf(const Json &json, const char *key) {
    const auto it = json.find(key);
    if (it == json.end()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

PoseEyes eyesOf(const QString &name) {
    static const std::pair<const char *, PoseEyes> kNames[] = {
        {"normal", PoseEyes::normal}, {"closed", PoseEyes::closed}, {"wide", PoseEyes::wide},
        {"tired", PoseEyes::tired},   {"hearts", PoseEyes::hearts}, {"stars", PoseEyes::stars},
    };
    for (const auto &[text, eyes] : kNames)
        if (name == QLatin1String(text)) return eyes;
    throw std::runtime_error("The avatar poses name an unknown eye style.");
}

std::vector<AvatarPose> readPoses() {
    QFile file(kDataFile);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("The avatar poses are missing from the program.");
    std::vector<AvatarPose> poses;
    for (const auto &row : Json::parse(file.readAll().toStdString())) {
        AvatarPose pose{textOf(row, "id"), textOf(row, "label"), eyesOf(textOf(row, "eyes")),
                        optionalTextOf(row, "mouth"), optionalTextOf(row, "brows"), std::nullopt, {}};
        if (const auto tilt = row.find("tilt"); tilt != row.end()) pose.tilt = tilt->get<double>();
        for (const auto &item : row.at("shapes")) {
            // Base 0 lets the prefix choose the number base, so a text starting with 0x is read as
            // hexadecimal, with alpha in the top byte.
            PoseShape shape{textOf(item, "path"), textOf(item, "color").toUInt(nullptr, 0), std::nullopt, {}};
            if (const auto width = item.find("strokeWidth"); width != item.end())
                shape.strokeWidth = width->get<double>();
            shape.shape = parseSvgPath(shape.path);
            pose.shapes.push_back(std::move(shape));
        }
        poses.push_back(std::move(pose));
    }
    return poses;
}

// Copying the vector alone would leave the paths sharing their data through Qt's implicit sharing,
// so each one is replaced.
std::vector<AvatarPose> detachedCopy(const std::vector<AvatarPose> &poses) {
    auto copy = poses;
    for (auto &pose : copy)
        for (auto &shape : pose.shapes) shape.shape = detachedPath(shape.shape);
    return copy;
}

} // namespace

const std::vector<AvatarPose> &AvatarPose::all() {
    static const std::vector<AvatarPose> shared = readPoses();
    const auto *app = QCoreApplication::instance();
    // Without an application object every thread takes the copy below, the main thread included.
    if (app && QThread::currentThread() == app->thread()) return shared;
    // The copy is destroyed with its thread, and pointers into it end then.
    thread_local const std::vector<AvatarPose> own = detachedCopy(shared);
    return own;
}

const AvatarPose *AvatarPose::byId(const QString &id) {
    for (const auto &pose : all())
        if (pose.id == id) return &pose;
    return nullptr;
}

} // namespace velorin
