#include "core/utils/preferences.h"

#include "core/utils/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <nlohmann/json.hpp>

namespace velorin {

struct Preferences::Values {
    nlohmann::json object = nlohmann::json::object();

    const nlohmann::json *find(const QString &key) const {
        auto it = object.find(key.toStdString());
        return it == object.end() ? nullptr : &*it;
    }
};

namespace {
constexpr const char *kTag = "[Velorin prefs]";
}

Preferences::Preferences(QString filePath) : m_filePath(std::move(filePath)), m_values(std::make_unique<Values>()) {
    QFile file(m_filePath);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        logTagged(kTag) << "cannot read" << m_filePath << file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    auto parsed = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (parsed.is_object()) {
        m_values->object = std::move(parsed);
        return;
    }
    logTagged(kTag) << "unreadable preferences file kept as .corrupt";
    const QString aside = m_filePath + QStringLiteral(".corrupt");
    QFile::remove(aside);
    QFile::rename(m_filePath, aside);
}

Preferences::~Preferences() = default;

std::optional<qint64> Preferences::getInt(const QString &key) const {
    const auto *v = m_values->find(key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<qint64>();
}

std::optional<bool> Preferences::getBool(const QString &key) const {
    const auto *v = m_values->find(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<double> Preferences::getDouble(const QString &key) const {
    const auto *v = m_values->find(key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<QString> Preferences::getString(const QString &key) const {
    const auto *v = m_values->find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QStringList> Preferences::getStringList(const QString &key) const {
    const auto *v = m_values->find(key);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList list;
    for (const auto &item : *v) {
        if (!item.is_string()) return std::nullopt;
        list.append(QString::fromStdString(item.get<std::string>()));
    }
    return list;
}

bool Preferences::contains(const QString &key) const {
    return m_values->find(key) != nullptr;
}

QStringList Preferences::keys() const {
    QStringList list;
    for (auto it = m_values->object.begin(); it != m_values->object.end(); ++it)
        list.append(QString::fromStdString(it.key()));
    return list;
}

bool Preferences::setInt(const QString &key, qint64 value) {
    m_values->object[key.toStdString()] = static_cast<std::int64_t>(value);
    return save();
}

bool Preferences::setBool(const QString &key, bool value) {
    m_values->object[key.toStdString()] = value;
    return save();
}

bool Preferences::setDouble(const QString &key, double value) {
    m_values->object[key.toStdString()] = value;
    return save();
}

bool Preferences::setString(const QString &key, const QString &value) {
    m_values->object[key.toStdString()] = value.toStdString();
    return save();
}

bool Preferences::setStringList(const QString &key, const QStringList &value) {
    auto array = nlohmann::json::array();
    for (const auto &item : value) array.push_back(item.toStdString());
    m_values->object[key.toStdString()] = std::move(array);
    return save();
}

bool Preferences::remove(const QString &key) {
    if (m_values->object.erase(key.toStdString()) == 0) return true;
    return save();
}

bool Preferences::clear() {
    m_values->object = nlohmann::json::object();
    return save();
}

bool Preferences::save() {
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        logTagged(kTag) << "cannot write" << m_filePath << file.errorString();
        return false;
    }
    const std::string text = m_values->object.dump();
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit()) {
        logTagged(kTag) << "cannot save" << m_filePath << file.errorString();
        return false;
    }
    return true;
}

} // namespace velorin
