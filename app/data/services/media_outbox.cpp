/*
 * Works through stored media sends one after another, oldest first. Queuing a batch writes a row
 * and adds a matching entry to m_items; that and init() each start a drain, which reads the rows
 * again in rounds, replaces m_items with them and hands them on one by one. Each row is turned
 * back into a batch for the sender, then deleted or given a new status. m_draining keeps a second
 * drain from running beside the first. The own-files folder has to be set before init(), or no
 * leftover files are swept.
 */
#include "data/services/media_outbox.h"

#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/http_client.h"
#include "core/utils/log.h"
#include "core/utils/run_in_background.h"
#include "data/local/daos/media_outbox_dao.h"
#include "data/local/outbox_path_list.h"
#include "data/services/active_sends_tracker.h"
#include "data/services/media_upload_exception.h"
#include "models/format_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[MediaOutbox]";

// Whether the failure came from not reaching the server, so that the same
// task may well go out once it is reachable again.
bool isWorthRetrying(const std::exception_ptr &failure) {
    // An exception_ptr shows its type only by being thrown again. Whatever is not recognised here,
    // such as a FormatException from a malformed task, counts as final.
    try {
        std::rethrow_exception(failure);
    } catch (const MediaUploadException &upload) {
        return upload.isWorthRetrying();
    } catch (const HttpException &http) {
        return http.kind() == HttpException::Kind::Connection || http.kind() == HttpException::Kind::Timeout;
    } catch (...) {
        return false;
    }
}

std::optional<QString> joinedSamples(const std::optional<QList<double>> &samples) {
    // Absent stays absent, while an empty list becomes empty text. QString::number keeps six
    // significant digits, so 0.123456789 is stored as 0.123457.
    if (!samples) return std::nullopt;
    QStringList parts;
    for (const double sample : *samples) parts.append(QString::number(sample));
    return parts.join(QLatin1Char(','));
}

std::optional<QList<double>> parsedSamples(const std::optional<QString> &stored) {
    if (!stored) return std::nullopt;
    QList<double> samples;
    // Skipping empty parts lets empty text give an empty list instead of failing on its one blank
    // part.
    for (const auto &part : stored->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double sample = part.trimmed().toDouble(&ok);
        if (!ok) throw FormatException(QStringLiteral("An audio sample of the task is not a number."));
        samples.append(sample);
    }
    return samples;
}

} // namespace

MediaOutbox::MediaOutbox(MediaOutboxDao &dao, std::shared_ptr<const void> daoOwner,
                         std::shared_ptr<ActiveSendsTracker> tracker, BatchSender sendBatch,
                         std::shared_ptr<const Clock> clock, IdSource newId)
    : m_dao(dao),
      m_daoOwner(std::move(daoOwner)),
      m_tracker(std::move(tracker)),
      m_sendBatch(std::move(sendBatch)),
      m_clock(std::move(clock)),
      m_newId(std::move(newId)) {
    if (!m_newId) m_newId = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
}

MediaOutbox::~MediaOutbox() = default;

QCoro::Task<void> MediaOutbox::enqueue(MediaBatch batch) {
    auto record = MediaOutboxEntryCompanion::insert(m_newId(), batch.myPhone, batch.contactPhone, m_clock->nowMs());
    record.imagePaths = std::optional(OutboxPathList::encode(batch.images));
    record.videoPaths = std::optional(OutboxPathList::encode(batch.videos));
    record.gifPaths = std::optional(OutboxPathList::encode(batch.gifs));
    record.audioPath = batch.audio;
    record.audioSamples = joinedSamples(batch.audioSamples);
    record.filePath = batch.file;
    record.fileName = batch.fileName;
    record.fileSizeBytes = batch.fileSizeBytes;
    record.replyToId = batch.replyToId;

    MediaOutboxEntry task;
    task.id = record.id.value();
    task.myPhone = batch.myPhone;
    task.contactPhone = batch.contactPhone;
    task.imagePaths = record.imagePaths.value();
    task.videoPaths = record.videoPaths.value();
    task.gifPaths = record.gifPaths.value();
    task.audioPath = batch.audio;
    task.audioSamples = record.audioSamples.value();
    task.filePath = batch.file;
    task.fileName = batch.fileName;
    task.fileSizeBytes = batch.fileSizeBytes;
    task.replyToId = batch.replyToId;
    task.status = QString::fromLatin1(MediaOutboxDao::kPending);
    task.createdAt = record.createdAt.value();

    // Stored before it is listed: if the insert throws, no entry is shown and no drain starts for
    // a task that is not in the database.
    co_await m_dao.insertTask(std::move(record));
    m_items.append(task);
    Q_EMIT changed();
    startDrain();
}

QCoro::Task<void> MediaOutbox::init() {
    // Read before the sweep, because the paths of these tasks decide which files it keeps.
    auto tasks = co_await storedTasks();
    co_await sweepOwnFiles(tasks);
    m_items = tasks;
    Q_EMIT changed();
    startDrain();
}

void MediaOutbox::startDrain() {
    // shared_from_this() needs an outbox that a std::shared_ptr already owns and throws
    // std::bad_weak_ptr otherwise.
    detach(drainHolding(shared_from_this()), kTag);
}

// Static, with the pointer taken by value: the parameter lives in the coroutine's frame, and that
// is what keeps the outbox alive until the drain ends.
QCoro::Task<void> MediaOutbox::drainHolding(std::shared_ptr<MediaOutbox> outbox) {
    co_await outbox->drainIfPossible();
}

QCoro::Task<void> MediaOutbox::drainIfPossible() {
    // No suspension lies between the test and the set, so a second call on the same thread sees
    // the flag. It returns at once and does not wait for the running drain.
    if (m_draining) co_return;
    m_draining = true;
    std::exception_ptr failure;
    try {
        co_await drainStoredTasks();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared on failure too, before the error goes on; a flag left set would turn every later
    // drain away.
    m_draining = false;
    Q_EMIT changed();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> MediaOutbox::drainStoredTasks() {
    // Each task is tried once per drain: one that failed for good is no
    // longer stored as pending, and one to retry ends the drain.
    QSet<QString> tried;
    while (true) {
        // With A and B stored and C queued while A is being sent, the first round tries A and B,
        // the second finds only C untried, and the third finds nothing and ends.
        auto tasks = co_await storedTasks();
        m_items = tasks;
        QList<MediaOutboxEntry> untried;
        for (const auto &task : tasks)
            if (!tried.contains(task.id)) untried.append(task);
        if (untried.isEmpty()) co_return;
        Q_EMIT changed();
        for (const auto &task : untried) {
            tried.insert(task.id);
            auto outcome = co_await processTask(task);
            if (outcome == Outcome::RetryLater) co_return;
        }
    }
}

QCoro::Task<QList<MediaOutboxEntry>> MediaOutbox::storedTasks() {
    auto tasks = co_await m_dao.getAllPendingTasks();
    // Stable, so tasks created in the same millisecond keep the order the DAO gave them.
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const MediaOutboxEntry &a, const MediaOutboxEntry &b) { return a.createdAt < b.createdAt; });
    co_return tasks;
}

QCoro::Task<MediaOutbox::Outcome> MediaOutbox::processTask(MediaOutboxEntry task) {
    m_tracker->start(task.contactPhone);
    // co_await is not allowed inside a catch block, so the exception is kept here and dealt with
    // after it.
    std::exception_ptr failure;
    try {
        const QString processing = QString::fromLatin1(MediaOutboxDao::kProcessing);
        co_await m_dao.updateTaskStatus(task.id, processing);
        setStatus(task.id, processing);
        // Inside the try, so a row that cannot be read back marks its own task failed instead of
        // ending the drain.
        auto batch = batchOf(task);
        co_await m_sendBatch(std::move(batch));
        // Deleted only after the sender has ended; deleting earlier would lose the message if the
        // process stopped during the send.
        co_await m_dao.deleteTask(task.id);
        m_items.removeIf([&](const MediaOutboxEntry &item) { return item.id == task.id; });
        Q_EMIT changed();
        co_await removeOwnFiles(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        m_tracker->finish(task.contactPhone);
        co_return Outcome::Done;
    }

    const bool retry = isWorthRetrying(failure);
    if (retry) logTagged(kTag) << "Task" << task.id << "waits for the server:" << describeFailure(failure);
    else logTagged(kTag) << "Task " + task.id + " failed: " + describeFailure(failure);
    const QString status = QString::fromLatin1(retry ? MediaOutboxDao::kPending : MediaOutboxDao::kFailed);
    // Held back so that the tracker's start() is matched by finish() even when the status cannot
    // be written.
    std::exception_ptr statusFailure;
    try {
        co_await m_dao.updateTaskStatus(task.id, status);
        setStatus(task.id, status);
        Q_EMIT changed();
    } catch (...) {
        statusFailure = std::current_exception();
    }
    m_tracker->finish(task.contactPhone);
    if (statusFailure) std::rethrow_exception(statusFailure);
    // Leaves before the files are removed, since the next try needs them.
    if (retry) co_return Outcome::RetryLater;
    co_await removeOwnFiles(task);
    co_return Outcome::Failed;
}

QStringList MediaOutbox::ownFilesOf(const MediaOutboxEntry &task) const {
    if (m_ownFilesFolder.isEmpty()) return {};
    // The folder is compared with each file's direct parent, as text: with /a/own, /a/own/x.jpg
    // counts and /a/own/sub/x.jpg does not.
    const QString folder = QDir(m_ownFilesFolder).absolutePath();
    const MediaBatch batch = batchOf(task);
    QStringList paths = batch.images + batch.videos + batch.gifs;
    if (batch.audio) paths << *batch.audio;
    if (batch.file) paths << *batch.file;
    QStringList own;
    for (const QString &path : paths)
        if (!path.isEmpty() && QFileInfo(path).absolutePath() == folder) own << QFileInfo(path).absoluteFilePath();
    return own;
}

QCoro::Task<void> MediaOutbox::removeOwnFiles(MediaOutboxEntry task) {
    QStringList own;
    try {
        own = ownFilesOf(task);
    } catch (const std::exception &error) {
        logTagged(kTag) << "Task" << task.id << "names no readable files:" << error.what();
        co_return;
    }
    if (own.isEmpty()) co_return;
    auto remove = [own] {
        for (const QString &path : own) QFile::remove(path);
    };
    co_await runInBackground(std::move(remove));
}

QCoro::Task<void> MediaOutbox::sweepOwnFiles(QList<MediaOutboxEntry> waiting) {
    if (m_ownFilesFolder.isEmpty()) co_return;
    QSet<QString> kept;
    for (const auto &task : waiting) {
        try {
            for (const QString &path : ownFilesOf(task)) kept.insert(path);
        } catch (const std::exception &) {
            // A task whose paths cannot be read keeps nothing.
        }
    }
    auto sweep = [folder = m_ownFilesFolder, kept] {
        const QDir dir(folder);
        // Hidden and system files are listed only when asked for, and subfolders are left alone.
        // With x.jpg and y.jpg here and a waiting task naming x.jpg, only y.jpg goes.
        for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            if (!kept.contains(entry.absoluteFilePath())) QFile::remove(entry.absoluteFilePath());
    };
    co_await runInBackground(std::move(sweep));
}

void MediaOutbox::setStatus(const QString &id, const QString &status) {
    for (auto &item : m_items)
        if (item.id == id) item.status = status;
}

QList<MediaOutboxEntry> MediaOutbox::forContact(const QString &contactId) const {
    QList<MediaOutboxEntry> tasks;
    for (const auto &item : m_items)
        if (item.contactPhone == contactId) tasks.append(item);
    return tasks;
}

MediaBatch MediaOutbox::batchOf(const MediaOutboxEntry &task) {
    MediaBatch batch;
    batch.contactPhone = task.contactPhone;
    batch.myPhone = task.myPhone;
    batch.images = OutboxPathList::decode(task.imagePaths);
    batch.videos = OutboxPathList::decode(task.videoPaths);
    batch.gifs = OutboxPathList::decode(task.gifPaths);
    // An empty path counts as no file, so that MediaBatch::isEmpty() is not misled by it.
    if (task.audioPath && !task.audioPath->isEmpty()) batch.audio = task.audioPath;
    batch.audioSamples = parsedSamples(task.audioSamples);
    if (task.filePath && !task.filePath->isEmpty()) batch.file = task.filePath;
    batch.fileName = task.fileName;
    batch.fileSizeBytes = task.fileSizeBytes;
    batch.replyToId = task.replyToId;
    // The row's id is the message id; enqueue() does not store the batch's own messageId.
    batch.messageId = task.id;
    return batch;
}

} // namespace velorin
