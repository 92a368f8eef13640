// Writes messages to a database one commit after another and reports the
// id of each message on its output as soon as its commit has returned,
// until it is killed. The crash test kills it at random points.
//
//   database_crash_writer <database file> <run> <key>

#include "data/local/app_database.h"
#include "data/local/daos/message_dao.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <exception>

namespace {

using namespace velorin;

QCoro::Task<QString> fixedKey(QString key) {
    co_return key;
}

MessageEntryCompanion message(const QString &id, int n) {
    return MessageEntryCompanion::insert(id, QStringLiteral("chat-%1").arg(n % 3), QStringLiteral("420111"),
                                         QStringLiteral("Message %1").arg(id), n);
}

void report(const QStringList &ids) {
    for (const auto &id : ids) std::fprintf(stdout, "%s\n", id.toUtf8().constData());
    std::fflush(stdout);
}

// Single messages, and every third commit a batch of five.
QCoro::Task<void> writeUntilKilled(AppDatabase *database, QString run) {
    try {
        for (int n = 0;; ++n) {
            QStringList ids;
            QList<MessageEntryCompanion> records;
            const int count = n % 3 == 2 ? 5 : 1;
            for (int i = 0; i < count; ++i) {
                ids.append(QStringLiteral("run%1-%2-%3").arg(run).arg(n).arg(i));
                records.append(message(ids.last(), n));
            }
            if (count == 1) {
                auto record = records.first();
                co_await database->messageDao().insertMessage(std::move(record));
            } else {
                co_await database->messageDao().insertMessages(std::move(records));
            }
            report(ids);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: database_crash_writer <database file> <run> <key>\n");
        return 2;
    }
    const QString key = QString::fromUtf8(argv[3]);
    AppDatabase database(QString::fromUtf8(argv[1]), [key] { return fixedKey(key); });
    auto writing = writeUntilKilled(&database, QString::fromUtf8(argv[2]));
    return application.exec();
}
