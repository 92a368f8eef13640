#pragma once

#include "core/utils/clock.h"
#include "data/local/database_job_runner.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

namespace velorin {

class DatabaseWorker;
class Paths;
class Preferences;
class SqlConnection;
class ContactsTable;
class GroupMembersTable;
class LocalPrekeysTable;
class MediaOutboxTable;
class MessagesTable;
class PendingActionsTable;
class RatchetSessionsTable;
class ContactDao;
class CryptoSessionDao;
class MediaOutboxDao;
class MessageDao;
class PendingActionsDao;

namespace platform {
class SecureStorage;
}

// The encrypted database: one connection owned by a worker thread of its
// own, opened at the first statement (key, conversion of an unencrypted
// file, schema). Statements run one at a time in the order they were issued;
// their results come back by copy to the UI thread. After every write job it
// tells which tables changed, so watched queries run again.
class AppDatabase : public DatabaseJobRunner {
    Q_OBJECT
public:
    static constexpr const char *kFileName = "app_database.sqlite";

    using KeySource = std::function<QCoro::Task<QString>()>;

    struct Timing {
        // How long a statement waits for another connection's write to end.
        std::chrono::milliseconds busyTimeout{10000};
        // The time the DAOs stamp rows with.
        std::shared_ptr<const Clock> clock = Clock::system();
    };

    AppDatabase(QString filePath, KeySource keySource, Timing timing, QObject *parent = nullptr);
    AppDatabase(QString filePath, KeySource keySource, QObject *parent = nullptr);
    // Closes the connection after the statements already issued.
    ~AppDatabase() override;

    // The program's database: "app_database.sqlite" in the application-support
    // folder, keyed from the secure store.
    static std::unique_ptr<AppDatabase> openConnection(const Paths &paths,
                                                       std::shared_ptr<platform::SecureStorage> secureStorage,
                                                       std::shared_ptr<Preferences> preferences);

    const QString &filePath() const { return m_filePath; }

    // Finishes the statements already issued and closes the connection; later
    // statements fail.
    void close();

    void submit(Job job, QObject *context, std::function<void(std::exception_ptr)> done) override;

    const MessagesTable &messagesTable();
    const ContactsTable &contactsTable();
    const GroupMembersTable &groupMembersTable();
    const MediaOutboxTable &mediaOutboxTable();
    const PendingActionsTable &pendingActionsTable();
    const RatchetSessionsTable &ratchetSessionsTable();
    const LocalPrekeysTable &localPrekeysTable();

    MessageDao &messageDao();
    ContactDao &contactDao();
    MediaOutboxDao &mediaOutboxDao();
    PendingActionsDao &pendingActionsDao();
    CryptoSessionDao &cryptoSessionDao();

private:
    enum class State { Closed, Opening, Open, Shut };
    struct OpenAttempt;
    struct Pending {
        Job job;
        QPointer<QObject> context;
        std::function<void(std::exception_ptr)> done;
    };

    void startOpening();
    QCoro::Task<void> openWithKey();
    void post(std::shared_ptr<Pending> pending);
    void failLater(std::shared_ptr<Pending> pending, std::exception_ptr error);
    void openFailed(const std::shared_ptr<OpenAttempt> &attempt);

    QString m_filePath;
    KeySource m_keySource;
    Timing m_timing;
    State m_state = State::Closed;
    std::deque<std::shared_ptr<Pending>> m_waiting;
    std::shared_ptr<OpenAttempt> m_attempt;
    std::unique_ptr<DatabaseWorker> m_worker;

    std::unique_ptr<MessagesTable> m_messagesTable;
    std::unique_ptr<ContactsTable> m_contactsTable;
    std::unique_ptr<GroupMembersTable> m_groupMembersTable;
    std::unique_ptr<MediaOutboxTable> m_mediaOutboxTable;
    std::unique_ptr<PendingActionsTable> m_pendingActionsTable;
    std::unique_ptr<RatchetSessionsTable> m_ratchetSessionsTable;
    std::unique_ptr<LocalPrekeysTable> m_localPrekeysTable;
    std::unique_ptr<MessageDao> m_messageDao;
    std::unique_ptr<ContactDao> m_contactDao;
    std::unique_ptr<MediaOutboxDao> m_mediaOutboxDao;
    std::unique_ptr<PendingActionsDao> m_pendingActionsDao;
    std::unique_ptr<CryptoSessionDao> m_cryptoSessionDao;
};

} // namespace velorin
