#pragma once

#include "core/utils/clock.h"
#include "data/local/tables/media_outbox_table.h"
#include "data/services/media_batch.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace velorin {

class ActiveSendsTracker;
class MediaOutboxDao;

// The persistent queue of media sends: a screen stores a task and returns,
// and the outbox works through the stored tasks one at a time, each becoming
// one chat message. The message takes the task's id, so a task run again
// after the process ended mid-send is still one message.
//
// A drain runs until no task it has not tried is left, so tasks stored while
// it runs go out with it. A task that failed because the server could not be
// reached (no connection, a time limit, a server failure) goes back to
// pending and ends the drain: the next connection, start or queued task
// starts another. Any other failure (an unreadable file, a refused upload,
// nothing small enough to send) marks it "failed" for good.
//
// Created once for the process and owned through a std::shared_ptr: a drain
// the outbox starts by itself holds it (and the database of its DAO) until
// the drain ends, so whoever let go of it first leaves no work on a freed
// outbox. `changed` follows every change of `items`.
class MediaOutbox : public QObject, public std::enable_shared_from_this<MediaOutbox> {
    Q_OBJECT
public:
    // Runs one batch to its end; a failure says why it did not go out.
    using BatchSender = std::function<QCoro::Task<void>(MediaBatch batch)>;
    using IdSource = std::function<QString()>;

    // `dao` belongs to `daoOwner` (the database), which the outbox keeps
    // alive; none where the caller keeps the database longer than any drain.
    // Ids are random version 4 UUIDs unless `newId` is given.
    MediaOutbox(MediaOutboxDao &dao, std::shared_ptr<const void> daoOwner, std::shared_ptr<ActiveSendsTracker> tracker,
                BatchSender sendBatch, std::shared_ptr<const Clock> clock = Clock::system(), IdSource newId = {});
    ~MediaOutbox() override;

    // Files the program made for sending (edited photos, stickers, voice
    // notes) lie in `folder`: a task's files there are deleted once it has
    // been sent or has failed for good, and `init` deletes those that no
    // waiting task refers to. Files anywhere else are the user's own and are
    // never touched.
    void setOwnFilesFolder(QString folder) { m_ownFilesFolder = std::move(folder); }

    // Stores the task as pending, lists it and starts a drain; ends when the
    // task is stored.
    QCoro::Task<void> enqueue(MediaBatch batch);
    // Lists the stored pending and processing tasks and starts a drain.
    QCoro::Task<void> init();
    // Sends the stored tasks that are not failed, unless a drain runs.
    QCoro::Task<void> drainIfPossible();

    QList<MediaOutboxEntry> forContact(const QString &contactId) const;
    QList<MediaOutboxEntry> items() const { return m_items; }
    bool isDraining() const { return m_draining; }

    // The batch a stored task describes; a malformed sample raises
    // `FormatException`.
    static MediaBatch batchOf(const MediaOutboxEntry &task);

Q_SIGNALS:
    void changed();

private:
    enum class Outcome { Done, Failed, RetryLater };

    // Starts a drain that holds the outbox while it runs.
    void startDrain();
    static QCoro::Task<void> drainHolding(std::shared_ptr<MediaOutbox> outbox);
    QCoro::Task<void> drainStoredTasks();
    QCoro::Task<Outcome> processTask(MediaOutboxEntry task);
    QCoro::Task<QList<MediaOutboxEntry>> storedTasks();
    void setStatus(const QString &id, const QString &status);
    // The task's files that lie in the own-files folder.
    QStringList ownFilesOf(const MediaOutboxEntry &task) const;
    QCoro::Task<void> removeOwnFiles(MediaOutboxEntry task);
    QCoro::Task<void> sweepOwnFiles(QList<MediaOutboxEntry> waiting);

    MediaOutboxDao &m_dao;
    QString m_ownFilesFolder;
    std::shared_ptr<const void> m_daoOwner;
    std::shared_ptr<ActiveSendsTracker> m_tracker;
    BatchSender m_sendBatch;
    std::shared_ptr<const Clock> m_clock;
    IdSource m_newId;
    bool m_draining = false;
    QList<MediaOutboxEntry> m_items;
};

} // namespace velorin
