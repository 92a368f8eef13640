// Writes messages to a database one commit after another and reports the
// id of each message on its output as soon as its commit has returned,
// until it is killed. Between them it marks chats read and writes and
// deletes messages of a chat of its own, which it never reports, so that
// a kill also lands in those. The crash test kills it at random points.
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

// One step: a single message, every third step a batch of five; then every
// fourth step marks a chat read and every fifth writes and deletes a
// scratch message.
QCoro::Task<void> writeStep(AppDatabase *database, QString run, int n) {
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
    if (n % 4 == 3) co_await database->messageDao().markMessagesAsRead(QStringLiteral("chat-%1").arg(n % 3));
    if (n % 5 == 4) {
        auto scratch = MessageEntryCompanion::insert(QStringLiteral("scratch-%1-%2").arg(run).arg(n),
                                                     QStringLiteral("scratch"), QStringLiteral("420111"),
                                                     QStringLiteral("Scratch"), n);
        co_await database->messageDao().insertMessage(std::move(scratch));
        co_await database->messageDao().deleteMessagesByChatId(QStringLiteral("scratch"));
    }
}

QCoro::Task<void> writeUntilKilled(AppDatabase *database, QString run) {
    try {
        for (int n = 0;; ++n) co_await writeStep(database, run, n);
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
