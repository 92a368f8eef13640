/*
 * Switches starting at login by writing or deleting one desktop entry file, and judges the state
 * by reading that file back. No state is cached: `isEnabled` and `setEnabled` both end in
 * `readsAsEnabled`, so changes made by the desktop's own settings are seen. The command passes
 * through two layers of escaping, first `quoteExecArgument` for the Exec syntax and then
 * `escapeValue` for the file's string values. `valueOf` undoes only the second, which is why its
 * result can be compared directly with `execLine`.
 */
#include "infra/desktop/launch_at_startup.h"

#include "core/utils/log.h"

#include <velorin/platform/start_options.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin autostart]";
const QString kGroup = QStringLiteral("[Desktop Entry]");

// The value of `key` in the entry's main group, with the format's string
// escapes undone; empty when absent.
QString valueOf(const QString &contents, const QString &key) {
    bool inMainGroup = false;
    const QStringList lines = contents.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header turns this off again, so an Exec line in an action's group is
            // not mistaken for the program's own.
            inMainGroup = line == kGroup;
            continue;
        }
        if (!inMainGroup || line.startsWith(QLatin1Char('#'))) continue;
        const int equals = line.indexOf(QLatin1Char('='));
        // The first equals sign splits the line, so a value may contain more of them. The key must
        // match whole: "Name[cs]" is not "Name". The first match in the group wins.
        if (equals < 0 || line.left(equals).trimmed() != key) continue;
        // Trimmed before the escapes are undone, so a leading space written as \s survives.
        const QString value = line.mid(equals + 1).trimmed();
        QString unescaped;
        for (int i = 0; i < value.size(); ++i) {
            // A backslash at the very end has nothing to escape and is kept as it is. Before a
            // character without a special meaning the backslash is dropped, which is also how a
            // doubled one becomes single.
            if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
                const QChar next = value[++i];
                if (next == QLatin1Char('s')) unescaped += QLatin1Char(' ');
                else if (next == QLatin1Char('n')) unescaped += QLatin1Char('\n');
                else if (next == QLatin1Char('t')) unescaped += QLatin1Char('\t');
                else if (next == QLatin1Char('r')) unescaped += QLatin1Char('\r');
                else unescaped += next;
            } else {
                unescaped += value[i];
            }
        }
        return unescaped;
    }
    return {};
}

// A string value as the entry stores it: backslashes doubled.
QString escapeValue(const QString &value) {
    QString escaped = value;
    // The counterpart of `valueOf`: \$ is stored as \\$ and read back as \$. Without the doubling,
    // reading would lose the backslash and the entry would never equal `execLine`.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return escaped;
}

} // namespace

std::shared_ptr<LaunchAtStartup> LaunchAtStartup::forThisProgram() {
    return std::make_shared<XdgAutostartEntry>(XdgAutostartEntry::userConfigHome(),
                                               QCoreApplication::applicationFilePath());
}

XdgAutostartEntry::XdgAutostartEntry(QString configHome, QString executablePath)
    : m_configHome(std::move(configHome)), m_executablePath(std::move(executablePath)) {}

QString XdgAutostartEntry::userConfigHome() {
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

// Escapes the characters that stay special inside double quotes and doubles percent signs. For
// example /opt/a$b/100% becomes "/opt/a\$b/100%%", with the quotes being part of the result.
QString XdgAutostartEntry::quoteExecArgument(const QString &argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        // A field code would be expanded by the launcher.
        if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString XdgAutostartEntry::entryPath() const {
    return m_configHome + QStringLiteral("/autostart/") + QString::fromLatin1(kFileName);
}

// The command before the file's string escaping: `write` must pass it through `escapeValue`, while
// `readsAsEnabled` compares it with the already unescaped value.
QString XdgAutostartEntry::execLine() const {
    return quoteExecArgument(m_executablePath) + QLatin1Char(' ') + QString::fromLatin1(platform::kStartInTrayArgument);
}

// An unreadable or absent file reads as off. So does an entry for another path, such as one left
// from before the program was moved. The two switches work by exclusion: an absent key gives an
// empty text, which is neither "true" nor "false" and leaves the entry on.
bool XdgAutostartEntry::readsAsEnabled() const {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString contents = QString::fromUtf8(file.readAll());
    return valueOf(contents, QStringLiteral("Exec")) == execLine() &&
           valueOf(contents, QStringLiteral("Hidden")).compare(QStringLiteral("true"), Qt::CaseInsensitive) != 0 &&
           valueOf(contents, QStringLiteral("X-GNOME-Autostart-enabled"))
                   .compare(QStringLiteral("false"), Qt::CaseInsensitive) != 0;
}

bool XdgAutostartEntry::write() const {
    if (!QDir().mkpath(QFileInfo(entryPath()).absolutePath())) return false;
    // Written aside and renamed on commit, so a failed write leaves the former entry in place.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) return false;
    QString contents;
    QTextStream out(&contents);
    out << kGroup << '\n'
        << "Type=Application\n"
        << "Name=Velorin\n"
        << "Exec=" << escapeValue(execLine()) << '\n'
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    // The stream buffers its text; `contents` is complete only after this.
    out.flush();
    file.write(contents.toUtf8());
    // Also answers for the write above: QSaveFile refuses to commit after a write error.
    return file.commit();
}

QCoro::Task<bool> XdgAutostartEntry::isEnabled() {
    co_return readsAsEnabled();
}

// Switching off deletes the entry, and an entry that is already absent needs no work. Failures are
// only logged here; the answer comes from reading the file again. If no entry exists and writing
// one fails, `readsAsEnabled` gives false, which differs from the wanted true, so the result is
// false.
QCoro::Task<bool> XdgAutostartEntry::setEnabled(bool enabled) {
    if (enabled) {
        if (!write()) logTagged(kTag) << "could not write the autostart entry";
    } else if (QFileInfo::exists(entryPath()) && !QFile::remove(entryPath())) {
        logTagged(kTag) << "could not remove the autostart entry";
    }
    co_return readsAsEnabled() == enabled;
}

} // namespace velorin
