/*
 * Holds uploaded files in memory and, once given a folder, writes each stored file there too. A
 * lookup tries memory first and then the files found in the folder when it was taken on. Fresh
 * names come from one counter, which taking on a folder can only move forward.
 */
#include "support/relay/relay_uploads.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace velorin::test {

namespace {

const QString kFreshPrefix = QStringLiteral("upload_");

// The number of a fresh name ("upload_12.jpg" is 12); 0 for any other name.
int numberOf(const QString &name) {
    // At most nine digits, so the number fits an int. "upload_12" and "upload_12.jpg" both give
    // 12, while "upload_12a" does not match.
    static const QRegularExpression fresh(QStringLiteral(R"(^upload_(\d{1,9})(\.|$))"));
    const auto match = fresh.match(name);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace

bool RelayUploads::keepIn(const QString &folder, QString *error) {
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")) ||
        !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        *error = QStringLiteral("the folder %1 cannot be made").arg(folder);
        return false;
    }
    if (!dir.isReadable()) {
        *error = QStringLiteral("the folder %1 cannot be read").arg(folder);
        return false;
    }
    // Set only after the checks have passed, so a failed call leaves the store as it was.
    m_folder = folder;
    m_kept.clear();
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        m_kept.insert(name);
        // With "upload_3.png" and "upload_12.jpg" in the folder the next number is 13. Any other
        // name counts as 0 and so asks for 1 at least, which changes nothing.
        m_next = std::max(m_next, numberOf(name) + 1);
    }
    return true;
}

QString RelayUploads::store(const QString &originalName, QByteArray data) {
    // Only the last extension counts, and only letters and digits: "a.tar.gz" keeps ".gz", a name
    // without a plain extension gets none.
    static const QRegularExpression plainExtension(QStringLiteral(R"(\.([A-Za-z0-9]{1,10})$)"));
    const auto match = plainExtension.match(originalName);
    QString name = kFreshPrefix + QString::number(m_next++);
    if (match.hasMatch()) name += QLatin1Char('.') + match.captured(1);
    put(name, std::move(data));
    return name;
}

void RelayUploads::put(const QString &name, QByteArray data) {
    auto it = std::find_if(m_files.begin(), m_files.end(), [&](const File &file) { return file.name == name; });
    // A replaced file keeps its place in the order of arrival.
    if (it != m_files.end()) it->data = std::move(data);
    else it = m_files.insert(m_files.end(), File{name, std::move(data)});
    keep(*it);
}

std::optional<QByteArray> RelayUploads::find(const QString &name) const {
    // Memory comes first, so a file replaced since the start wins over the kept copy read at the
    // time.
    auto it = std::find_if(m_files.begin(), m_files.end(), [&](const File &file) { return file.name == name; });
    if (it != m_files.end()) return it->data;
    if (!m_kept.contains(name)) return std::nullopt;
    QFile kept(QDir(m_folder).filePath(name));
    if (!kept.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[test relay] could not read the kept upload" << kept.fileName() + QStringLiteral(":")
                             << kept.errorString();
        return std::nullopt;
    }
    return kept.readAll();
}

void RelayUploads::keep(const File &file) const {
    if (m_folder.isEmpty()) return;
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // earlier file of that name whole.
    QSaveFile saved(QDir(m_folder).filePath(file.name));
    const bool written = saved.open(QIODevice::WriteOnly) &&
                         saved.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         saved.write(file.data) == file.data.size() && saved.commit();
    // A failure is only logged: the file is still served from memory.
    if (!written)
        qWarning().noquote() << "[test relay] could not keep the upload" << saved.fileName() + QStringLiteral(":")
                             << saved.errorString();
}

} // namespace velorin::test
