#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace velorin {

// One thing shared into the program. For text and links `path` holds the
// text itself.
struct SharedItem {
    enum class Kind { text, url, image, video, file };
    Kind kind = Kind::file;
    QString path;

    bool operator==(const SharedItem &) const = default;
};

// What is shared into the program. On Linux sharing is the desktop's "Open
// with": the files named on the command line of this start, and those of a
// later start, which the single-instance endpoint forwards here. Each
// delivery is one list; nothing else of the command line is read.
class ShareIntake : public QObject {
    Q_OBJECT
public:
    // The files among `arguments`, those after the program's path (every
    // argument but the tray option), made absolute against `workingFolder`.
    static QStringList filesFromArguments(const QStringList &arguments, const QString &workingFolder);
    static QList<SharedItem> itemsFor(const QStringList &files);

    explicit ShareIntake(QStringList initialFiles, QObject *parent = nullptr);

    // The items this start was given; empty when none.
    QList<SharedItem> initialItems() const { return itemsFor(m_initialFiles); }
    // A later start's files: emitted as one delivery.
    void deliver(const QStringList &files);

    // The intake of this process, or null before the entry made it and in tests.
    static ShareIntake *processInstance();
    static void setProcessInstance(ShareIntake *intake);

Q_SIGNALS:
    void received(QList<velorin::SharedItem> items);

private:
    QStringList m_initialFiles;
};

} // namespace velorin
