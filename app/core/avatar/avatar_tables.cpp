/*
 * Builds the avatar's colour and part tables from JSON and hands each thread a set it can draw
 * from. Rows become structs whose path texts are parsed into shapes at once, and eye rows also get
 * an upper lid cut from their own text. The first call to get() does the reading; threads other
 * than the application's then receive a detached copy. Lookups go by id and fall back to the first
 * row.
 */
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

const QString kDataFile = QStringLiteral(":/avatar/avatar_parts.json");

// Throws when the key is missing or its value is not a string, so a broken row stops the whole
// load.
QString textOf(const Json &json, const char *key) {
    return QString::fromStdString(json.at(key).get<std::string>());
}

// Only an absent key gives none; a key present with a JSON null still throws, because null is no
// string.
std::optional<QString> optionalTextOf(const Json &json, const char *key) {
    const auto it = json.find(key);
    if (it == json.end()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool isMarker(const QString &path) {
    return path.startsWith(QLatin1String("__"));
}

// A marker is not path data, so it is kept out of the parser; its text stays readable in the row.
QPainterPath shapeOf(const std::optional<QString> &text) {
    if (!text || text->isEmpty() || isMarker(*text)) return {};
    return parseSvgPath(*text);
}

AvatarColors colorsOf(const Json &rows) {
    AvatarColors table;
    // Base 0 lets the prefix choose the number system: "0xFFFF0000" is read as hexadecimal, alpha
    // FF and red FF, so opaque red. Text that is no number silently becomes 0, which is fully
    // transparent.
    for (const auto &row : rows)
        table.push_back({textOf(row, "id"), textOf(row, "label"), textOf(row, "value").toUInt(nullptr, 0)});
    return table;
}

AvatarParts partsOf(const Json &rows) {
    AvatarParts table;
    for (const auto &row : rows) {
        AvatarPart part{textOf(row, "id"), textOf(row, "label"), textOf(row, "path"),
                        optionalTextOf(row, "path2"), optionalTextOf(row, "path3"), {}, {}, {}, {}};
        part.shape = shapeOf(part.path);
        part.shape2 = shapeOf(part.path2);
        part.shape3 = shapeOf(part.path3);
        table.push_back(std::move(part));
    }
    return table;
}

AvatarTables readTables() {
    QFile file(kDataFile);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("The avatar tables are missing from the program.");
    const Json json = Json::parse(file.readAll().toStdString());
    const Json &colors = json.at("colors");
    const Json &parts = json.at("parts");
    AvatarTables tables;
    tables.skin = colorsOf(colors.at("skin"));
    tables.hairColors = colorsOf(colors.at("hairColor"));
    tables.eyeColors = colorsOf(colors.at("eyeColor"));
    tables.clothingColors = colorsOf(colors.at("clothingColor"));
    tables.backgrounds = colorsOf(colors.at("background"));
    tables.faces = partsOf(parts.at("face"));
    tables.ears = partsOf(parts.at("ears"));
    tables.noses = partsOf(parts.at("nose"));
    tables.eyes = partsOf(parts.at("eyes"));
    tables.brows = partsOf(parts.at("brows"));
    tables.mouths = partsOf(parts.at("mouth"));
    tables.hair = partsOf(parts.at("hair"));
    tables.facialHair = partsOf(parts.at("facialHair"));
    tables.glasses = partsOf(parts.at("glasses"));
    tables.headwear = partsOf(parts.at("headwear"));
    tables.earrings = partsOf(parts.at("earrings"));
    tables.piercings = partsOf(parts.at("piercing"));
    tables.tattoos = partsOf(parts.at("tattoo"));
    tables.freckles = partsOf(parts.at("freckles"));
    tables.ageLines = partsOf(parts.at("age"));
    tables.clothing = partsOf(parts.at("clothing"));
    // Needs the eye rows in place. An eye text with fewer than two "Q" keeps an empty lid.
    for (auto &eye : tables.eyes) {
        const auto lid = upperLidOf(eye.path);
        if (lid) eye.upperLid = parseSvgPath(*lid);
    }
    // Both hashes get the same keys, so an id found in one is found in the other.
    for (const auto &[id, path] : json.at("hairBack").items()) {
        const QString key = QString::fromStdString(id);
        const QString text = QString::fromStdString(path.get<std::string>());
        tables.hairBackPaths.insert(key, text);
        tables.hairBackShapes.insert(key, parseSvgPath(text));
    }
    return tables;
}

void detachParts(AvatarParts &table) {
    for (auto &part : table) {
        part.shape = detachedPath(part.shape);
        part.shape2 = detachedPath(part.shape2);
        part.shape3 = detachedPath(part.shape3);
        part.upperLid = detachedPath(part.upperLid);
    }
}

AvatarTables detachedCopy(const AvatarTables &tables) {
    AvatarTables copy = tables;
    for (auto *table : {&copy.faces, &copy.ears, &copy.noses, &copy.eyes, &copy.brows, &copy.mouths, &copy.hair,
                        &copy.facialHair, &copy.glasses, &copy.headwear, &copy.earrings, &copy.piercings,
                        &copy.tattoos, &copy.freckles, &copy.ageLines, &copy.clothing})
        detachParts(*table);
    // Iterating the non-const copy detaches the hash first, so the shared table keeps its own
    // shapes.
    for (auto &shape : copy.hairBackShapes) shape = detachedPath(shape);
    return copy;
}

// The table must not be empty, since an unknown id yields its first row. With duplicate ids the
// earlier row wins.
template <typename Row>
const Row &rowOf(const std::vector<Row> &table, const QString &id) {
    for (const auto &row : table)
        if (row.id == id) return row;
    return table.front();
}

template <typename Row>
bool contains(const std::vector<Row> &table, const QString &id) {
    for (const auto &row : table)
        if (row.id == id) return true;
    return false;
}

// Counts capital letters only; a relative "q" is not seen.
int qCount(QStringView text) {
    return int(text.count(u'Q'));
}

} // namespace

const AvatarTables &AvatarTables::get() {
    // Initialised by one thread while others wait. If reading throws, the static stays
    // uninitialised and the next call tries again.
    static const AvatarTables shared = readTables();
    const auto *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) return shared;
    // Made on the thread's first call and destroyed with the thread, so a reference to it must not
    // outlive that thread. Without an application object every caller takes this branch.
    thread_local const AvatarTables own = detachedCopy(shared);
    return own;
}

const AvatarPart &partOf(const AvatarParts &table, const QString &id) {
    return rowOf(table, id);
}

const AvatarColor &colorOf(const AvatarColors &table, const QString &id) {
    return rowOf(table, id);
}

bool hasRow(const AvatarParts &table, const QString &id) {
    return contains(table, id);
}

bool hasRow(const AvatarColors &table, const QString &id) {
    return contains(table, id);
}

// Works on the text alone. "M0 5 Q5 0 10 5 Q5 9 0 5 Z M20 5 Q25 0 30 5 Q25 9 20 5 Z" is cut before
// the second "Q", giving "M0 5 Q5 0 10 5 ", and the outline from the next "M" is cut the same way,
// adding "M20 5 Q25 0 30 5 ".
std::optional<QString> upperLidOf(const QString &eyePath) {
    if (qCount(eyePath) < 2) return std::nullopt;
    const qsizetype firstQ = eyePath.indexOf(u'Q');
    const qsizetype secondQ = eyePath.indexOf(u'Q', firstQ + 1);
    const QString firstLid = eyePath.left(secondQ);
    const qsizetype nextMove = eyePath.indexOf(u'M', secondQ);
    if (nextMove < 0) return firstLid;
    const QString rest = eyePath.mid(nextMove);
    const int restQs = qCount(rest);
    if (restQs == 0) return firstLid;
    // With a single curve there is no second "Q" to cut at, so the rest is taken whole.
    if (restQs == 1) return firstLid + rest;
    const qsizetype restFirstQ = rest.indexOf(u'Q');
    return firstLid + rest.left(rest.indexOf(u'Q', restFirstQ + 1));
}

QPainterPath detachedPath(const QPainterPath &path) {
    QPainterPath copy;
    // addPath brings over the elements but not the fill rule, and a new path starts with odd-even
    // filling.
    copy.setFillRule(path.fillRule());
    copy.addPath(path);
    return copy;
}

} // namespace velorin
