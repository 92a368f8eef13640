/*
 * Loads the relay's directory from a JSON file and writes it back in batches. `keepIn` sets the
 * path, `changed` queues a write and `write` replaces the file; before `keepIn` has succeeded,
 * `changed` does nothing.
 */
#include "support/relay/relay_state_file.h"

#include "support/relay/relay_directory.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

namespace velorin::test {

RelayStateFile::RelayStateFile(RelayDirectory &directory, QObject *context)
    : m_directory(directory), m_context(context) {}

bool RelayStateFile::keepIn(const QString &path, QString *error) {
    QFile stored(path);
    if (stored.exists()) {
        if (!stored.open(QIODevice::ReadOnly)) {
            *error = stored.errorString();
            return false;
        }
        // Broken JSON parses to a discarded value instead of throwing, so refusing it is left to
        // `fromJson`.
        auto restored = RelayDirectory::fromJson(RelayJson::parse(stored.readAll().toStdString(), nullptr, false));
        if (!restored) {
            *error = QStringLiteral("not a state of the relay");
            return false;
        }
        m_directory = std::move(*restored);
    }
    // Set after the restore, so a refused file does not become the target of later writes.
    m_path = path;
    return true;
}

void RelayStateFile::changed() {
    // Three changes in one turn queue a single write, which saves the directory as it stands by
    // then.
    if (m_path.isEmpty() || m_writeQueued) return;
    m_writeQueued = true;
    QTimer::singleShot(0, m_context, [this] { write(); });
}

void RelayStateFile::write() {
    m_writeQueued = false;
    // The text goes to a temporary file that replaces the old one at `commit`, so a failed write
    // leaves the previous state in place.
    QSaveFile file(m_path);
    const QByteArray text = QByteArray::fromStdString(m_directory.toJson().dump());
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file.write(text) == text.size() && file.commit();
    if (!written) qWarning().noquote() << "[test relay] could not keep its state in" << m_path + QStringLiteral(":") << file.errorString();
}

} // namespace velorin::test
