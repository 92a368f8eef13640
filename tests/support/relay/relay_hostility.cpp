/*
 * Looks up a setting of the form name=value in a table of acts and runs the matching one on the
 * relay. help() is built from the same table, so a new act needs only a new row.
 */
#include "support/relay/relay_hostility.h"

#include "support/relay/relay_server.h"

#include <QFile>
#include <QStringList>

namespace velorin::test {

namespace {

// A frame's text, or "@<file>" with one frame per line (empty lines skipped).
std::optional<QStringList> framesOf(const QString &value, QString *error) {
    // Without the "@" the value is one frame as it stands, even when empty.
    if (!value.startsWith(QLatin1Char('@'))) return QStringList{value};
    QFile file(value.mid(1));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1").arg(file.fileName());
        return std::nullopt;
    }
    QStringList frames;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) frames.append(QString::fromUtf8(line.trimmed()));
    return frames;
}

bool injectFrames(RelayServer &relay, const QString &value, QString *error) {
    // The whole file is read before the first frame is handed over, so an unreadable one injects
    // nothing.
    const auto frames = framesOf(value, error);
    if (!frames) return false;
    for (const QString &frame : *frames) relay.injectAfterRegistration(frame);
    return true;
}

} // namespace

const std::vector<RelayHostility::Act> &RelayHostility::acts() {
    static const std::vector<Act> table{
        {"inject-frame", "frame|@file",
         "Sends this text (or each line of the file) as a frame, exactly as written, to every device right after "
         "each registration of it.",
         injectFrames},
    };
    return table;
}

bool RelayHostility::apply(RelayServer &relay, const QString &setting, QString *error) {
    // Only the first '=' separates, so a frame may contain more of them: "inject-frame=a=b" gives
    // the value "a=b".
    const qsizetype equals = setting.indexOf(QLatin1Char('='));
    const QString name = equals < 0 ? setting : setting.left(equals);
    const QString value = equals < 0 ? QString() : setting.mid(equals + 1);
    for (const Act &act : acts())
        if (name == QLatin1String(act.name)) return act.apply(relay, value, error);
    *error = QStringLiteral("no hostile act is called \"%1\"").arg(name);
    return false;
}

QString RelayHostility::help() {
    QStringList lines;
    for (const Act &act : acts())
        lines.append(QStringLiteral("%1=<%2>: %3")
                         .arg(QLatin1String(act.name), QLatin1String(act.valueName), QLatin1String(act.description)));
    return lines.join(QLatin1Char('\n'));
}

} // namespace velorin::test
