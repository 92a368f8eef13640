#include "data/local/app_database.h"

#include "core/utils/async.h"
#include "core/utils/log.h"
#include "core/utils/paths.h"
#include "data/local/daos/contact_dao.h"
#include "data/local/daos/crypto_session_dao.h"
#include "data/local/daos/media_outbox_dao.h"
#include "data/local/daos/message_dao.h"
#include "data/local/daos/pending_actions_dao.h"
#include "data/local/database_encryption_key.h"
#include "data/local/database_exception.h"
#include "data/local/database_migration.h"
#include "data/local/database_schema.h"
#include "data/local/database_worker.h"
#include "data/local/sql_connection.h"
#include "data/local/tables/contact_table.h"
#include "data/local/tables/group_member_table.h"
#include "data/local/tables/local_prekey_table.h"
#include "data/local/tables/media_outbox_table.h"
#include "data/local/tables/message_table.h"
#include "data/local/tables/pending_action_table.h"
#include "data/local/tables/ratchet_session_table.h"
#include "data/local/sqlcipher.h"
#include "l10n/app_strings.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin DBKey]";
constexpr qint64 kCheckpointLogBytes = 4 * 1024 * 1024;

std::exception_ptr closedError() {
    return std::make_exception_ptr(DatabaseException(QStringLiteral("The database is closed.")));
}

// The cipher picks a file's salt when a connection first reads it, so a
// connection that looks at a new file before another has finished creating
// it would never read it. Openings within the process take turns.
std::mutex &openingMutex() {
    static std::mutex mutex;
    return mutex;
}

// What a user can do about a data folder the program may not write.
bool isAccessProblem(int resultCode) {
    return resultCode == SQLITE_CANTOPEN || resultCode == SQLITE_READONLY || resultCode == SQLITE_PERM;
}

std::unique_ptr<SqlConnection> openEncryptedFile(const QString &filePath, const QString &key,
                                                 std::chrono::milliseconds busyTimeout);

std::unique_ptr<SqlConnection> openEncrypted(const QString &filePath, const QString &key,
                                             std::chrono::milliseconds busyTimeout) {
    try {
        return openEncryptedFile(filePath, key, busyTimeout);
    } catch (const DatabaseException &error) {
        if (!isAccessProblem(error.resultCode())) throw;
        logTagged(kTag) << "The database cannot be opened for writing:" << error.message();
        const QString folder = QDir::toNativeSeparators(QFileInfo(filePath).absolutePath());
        throw DatabaseException(
            appStrings()
                .tr2(QStringLiteral("Velorin cannot write to its data folder %1. Make sure the folder belongs to you "
                                    "and can be written to, then restart Velorin."),
                     QStringLiteral("Velorin nemůže zapisovat do své složky s daty %1. Zkontroluj, že složka patří "
                                    "tobě a lze do ní zapisovat, a pak Velorin restartuj."))
                .arg(folder),
            error.resultCode());
    }
}

std::unique_ptr<SqlConnection> openEncryptedFile(const QString &filePath, const QString &key,
                                                 std::chrono::milliseconds busyTimeout) {
    std::lock_guard lock(openingMutex());
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    migrateToEncryptedDatabaseIfNeeded(filePath, key);
    auto connection = SqlConnection::open(filePath);
    connection->setBusyTimeout(busyTimeout);
    connection->executeScript(QStringLiteral("PRAGMA key = '") + quotedSqlText(key) + QStringLiteral("';"));
    // A plain SQLite loaded into the process by another library would take
    // these calls and write the file in the clear.
    const auto cipher = connection->queryValue(QStringLiteral("PRAGMA cipher_version"));
    const auto *version = std::get_if<QString>(&cipher);
    if (!version || version->isEmpty()) {
        logTagged(kTag) << "Encryption is not active in the loaded database library; refusing to open the database";
        throw DatabaseException(
            QStringLiteral("The database library in use cannot encrypt; the database was not opened."));
    }
    // Every page read from disk is decrypted and checked; keeping more of
    // them in memory spares that work for the chats in use.
    connection->executeScript(QStringLiteral("PRAGMA cache_size = -16384"));
    // A commit appends its pages to the log and syncs it once, instead of
    // journalling and syncing three times; readers never wait for a writer.
    // FULL syncs the log at every commit: a message committed (and then
    // acknowledged to the server) survives a power cut, not only a crash.
    connection->queryValue(QStringLiteral("PRAGMA journal_mode = WAL"));
    connection->executeScript(QStringLiteral("PRAGMA synchronous = FULL"));
    // A checkpoint copies the log into the file and syncs both. The library
    // starts one every 1,000 pages of log, an interval meant for 4 KB pages;
    // the encrypted file's pages are 1 KB, and counting it in bytes spares
    // three of every four checkpoints for the same writes. Every commit is
    // still synced; only the log grows to about 4 MB between copies.
    const auto pageSize = connection->queryValue(QStringLiteral("PRAGMA page_size"));
    if (const auto *bytes = std::get_if<qint64>(&pageSize); bytes && *bytes > 0)
        connection->executeScript(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kCheckpointLogBytes / *bytes));
    // A row that an insert replaces is deleted through the delete triggers,
    // so the kept unread counts let it go as any deleted row.
    connection->executeScript(QStringLiteral("PRAGMA recursive_triggers = ON"));
    DatabaseSchema::migrate(*connection);
    return connection;
}

} // namespace

// Jobs posted for one opening: they fail with its error when it failed.
struct AppDatabase::OpenAttempt {
    std::exception_ptr error;
};

AppDatabase::AppDatabase(QString filePath, KeySource keySource, Timing timing, QObject *parent)
    : DatabaseJobRunner(parent), m_filePath(std::move(filePath)), m_keySource(std::move(keySource)), m_timing(timing) {}

AppDatabase::AppDatabase(QString filePath, KeySource keySource, QObject *parent)
    : AppDatabase(std::move(filePath), std::move(keySource), Timing{}, parent) {}

AppDatabase::~AppDatabase() {
    close();
}

std::unique_ptr<AppDatabase> AppDatabase::openConnection(const Paths &paths,
                                                         std::shared_ptr<platform::SecureStorage> secureStorage,
                                                         std::shared_ptr<Preferences> preferences) {
    const QString file = paths.applicationSupportFile(QString::fromLatin1(kFileName));
    auto key = std::make_shared<DatabaseEncryptionKey>(std::move(secureStorage), std::move(preferences));
    return std::make_unique<AppDatabase>(file, [key, file] { return key->getOrCreate(file); });
}

void AppDatabase::close() {
    m_state = State::Shut;
    for (auto &pending : m_waiting) failLater(pending, closedError());
    m_waiting.clear();
    m_worker.reset();
}

void AppDatabase::submit(Job job, QObject *context, std::function<void(std::exception_ptr)> done) {
    auto pending = std::make_shared<Pending>(Pending{std::move(job), QPointer<QObject>(context), std::move(done)});
    switch (m_state) {
    case State::Shut:
        failLater(pending, closedError());
        return;
    case State::Closed:
        m_waiting.push_back(std::move(pending));
        startOpening();
        return;
    case State::Opening:
        m_waiting.push_back(std::move(pending));
        return;
    case State::Open:
        post(std::move(pending));
        return;
    }
}

void AppDatabase::startOpening() {
    m_state = State::Opening;
    detach(openWithKey(), "[Velorin DB]");
}

QCoro::Task<void> AppDatabase::openWithKey() {
    QPointer<AppDatabase> self(this);
    // A copy: the source must outlive the wait even if this object does not.
    auto keySource = m_keySource;
    std::exception_ptr error;
    QString key;
    try {
        auto fetched = co_await keySource();
        key = std::move(fetched);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || m_state != State::Opening) co_return;
    if (error) {
        m_state = State::Closed;
        auto waiting = std::exchange(m_waiting, {});
        for (auto &pending : waiting) failLater(pending, error);
        co_return;
    }
    if (!m_worker) m_worker = std::make_unique<DatabaseWorker>();
    m_attempt = std::make_shared<OpenAttempt>();
    m_worker->post([this, attempt = m_attempt, file = m_filePath, key, timeout = m_timing.busyTimeout](
                       std::unique_ptr<SqlConnection> &connection) {
        try {
            connection = openEncrypted(file, key, timeout);
        } catch (...) {
            attempt->error = std::current_exception();
            QMetaObject::invokeMethod(this, [this, attempt] { openFailed(attempt); }, Qt::QueuedConnection);
        }
    });
    m_state = State::Open;
    auto waiting = std::exchange(m_waiting, {});
    for (auto &pending : waiting) post(std::move(pending));
}

void AppDatabase::openFailed(const std::shared_ptr<OpenAttempt> &attempt) {
    // The next statement tries again.
    if (attempt == m_attempt && m_state == State::Open) m_state = State::Closed;
}

void AppDatabase::post(std::shared_ptr<Pending> pending) {
    m_worker->post([this, pending = std::move(pending), attempt = m_attempt](
                       std::unique_ptr<SqlConnection> &connection) mutable {
        std::exception_ptr error;
        TableChanges changed;
        if (!connection) {
            error = attempt->error ? attempt->error : closedError();
        } else {
            try {
                pending->job(*connection);
            } catch (...) {
                error = std::current_exception();
            }
            changed = connection->takeChanges();
        }
        // This object outlives its worker, so the call is safe; the change
        // signal comes first, so watchers re-run before the writer resumes.
        // What the job and its answer hold (the awaiting coroutine's event
        // object among them) belongs to the UI thread and must be let go
        // there: the worker hands its reference over, and the call takes it
        // out of its closure, which the worker may be the last to drop.
        QMetaObject::invokeMethod(
            this,
            [this, pending = std::move(pending), error, changed]() mutable {
                const auto answered = std::exchange(pending, nullptr);
                if (!changed.isEmpty()) Q_EMIT tablesChanged(changed);
                if (answered->context) answered->done(error);
            },
            Qt::QueuedConnection);
    });
}

void AppDatabase::failLater(std::shared_ptr<Pending> pending, std::exception_ptr error) {
    QMetaObject::invokeMethod(
        this, [pending, error] { if (pending->context) pending->done(error); }, Qt::QueuedConnection);
}

const MessagesTable &AppDatabase::messagesTable() {
    if (!m_messagesTable) m_messagesTable = std::make_unique<MessagesTable>();
    return *m_messagesTable;
}

const ContactsTable &AppDatabase::contactsTable() {
    if (!m_contactsTable) m_contactsTable = std::make_unique<ContactsTable>();
    return *m_contactsTable;
}

const GroupMembersTable &AppDatabase::groupMembersTable() {
    if (!m_groupMembersTable) m_groupMembersTable = std::make_unique<GroupMembersTable>();
    return *m_groupMembersTable;
}

const MediaOutboxTable &AppDatabase::mediaOutboxTable() {
    if (!m_mediaOutboxTable) m_mediaOutboxTable = std::make_unique<MediaOutboxTable>();
    return *m_mediaOutboxTable;
}

const PendingActionsTable &AppDatabase::pendingActionsTable() {
    if (!m_pendingActionsTable) m_pendingActionsTable = std::make_unique<PendingActionsTable>();
    return *m_pendingActionsTable;
}

const RatchetSessionsTable &AppDatabase::ratchetSessionsTable() {
    if (!m_ratchetSessionsTable) m_ratchetSessionsTable = std::make_unique<RatchetSessionsTable>();
    return *m_ratchetSessionsTable;
}

const LocalPrekeysTable &AppDatabase::localPrekeysTable() {
    if (!m_localPrekeysTable) m_localPrekeysTable = std::make_unique<LocalPrekeysTable>();
    return *m_localPrekeysTable;
}

MessageDao &AppDatabase::messageDao() {
    if (!m_messageDao) m_messageDao = std::make_unique<MessageDao>(*this, m_timing.clock);
    return *m_messageDao;
}

ContactDao &AppDatabase::contactDao() {
    if (!m_contactDao) m_contactDao = std::make_unique<ContactDao>(*this);
    return *m_contactDao;
}

MediaOutboxDao &AppDatabase::mediaOutboxDao() {
    if (!m_mediaOutboxDao) m_mediaOutboxDao = std::make_unique<MediaOutboxDao>(*this);
    return *m_mediaOutboxDao;
}

PendingActionsDao &AppDatabase::pendingActionsDao() {
    if (!m_pendingActionsDao) m_pendingActionsDao = std::make_unique<PendingActionsDao>(*this);
    return *m_pendingActionsDao;
}

CryptoSessionDao &AppDatabase::cryptoSessionDao() {
    if (!m_cryptoSessionDao) m_cryptoSessionDao = std::make_unique<CryptoSessionDao>(*this, m_timing.clock);
    return *m_cryptoSessionDao;
}

} // namespace velorin
