/*
 * Runs one image generation at a time and publishes its progress through a single state object and
 * the `changed` signal. `generate` marks the state as loading, starts a timer that asks for the
 * queue position, and awaits the server's image; it then stops the timer and stores either the
 * bytes or an error text. When nobody is looking at the page, the image is also written to a file
 * for a notification. One such file at most is tracked, in `m_resultFile`.
 */
#include "infra/ai/ai_generation_service.h"

#include "composition/providers/providers.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/failure_description.h"
#include "core/utils/file_system_exception.h"
#include "core/utils/log.h"
#include "core/utils/private_files.h"
#include "core/utils/run_in_background.h"
#include "data/services/ai_api.h"
#include "infra/desktop/notification_helper.h"
#include "l10n/ai_texts.h"
#include "l10n/app_strings.h"
#include "state/app_screen_state.h"
#include "state/session_notifier.h"

#include <QFile>
#include <QFile>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin ai]";

// Writes the image to a new private file of its own in `folder`; answers its path.
QString writeResultFile(const QString &folder, qint64 nowMs, const QByteArray &bytes) {
    const QString path = PrivateFiles::create(folder, QStringLiteral("ai_result_%1_").arg(nowMs), QStringLiteral(".png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        // The error text is read before the removal, because `remove` works on the same QFile and
        // can replace it.
        const QString error = file.errorString();
        file.remove();
        throw FileSystemException(QStringLiteral("cannot write the result file: ") + error);
    }
    return path;
}

} // namespace

// The lambdas hold `providers` by reference and look things up at each call, so they see the
// current user and window state. The Providers object must therefore outlive the service.
AiGenerationService::Services AiGenerationService::Services::from(Providers &providers) {
    const auto &platform = providers.platform();
    Services services;
    services.api = std::make_shared<AiApi>(platform.endpoint, providers.apiAuth(), platform.locale);
    services.locale = platform.locale;
    services.phone = [&providers] { return providers.session()->state().get().phone; };
    services.inForeground = [&providers] { return providers.appScreenState()->isInForeground(); };
    services.notifications = [&providers] { return providers.notificationHelper(); };
    services.privateFolder = [&providers] { return providers.platform().paths.temporaryDir(); };
    services.clock = Clock::system();
    services.timers = qtTimerSource();
    return services;
}

AiGenerationService::AiGenerationService(Providers &providers)
    : AiGenerationService(Services::from(providers), Timing()) {}

AiGenerationService::AiGenerationService(Services services, Timing timing)
    : m_services(std::move(services)), m_timing(timing) {}

AiGenerationService::~AiGenerationService() {
    removeResultFile();
}

void AiGenerationService::setState(AiGenerationState state) {
    m_state = std::move(state);
    Q_EMIT changed();
}

void AiGenerationService::setPageOpen(bool open) {
    m_pageOpen = open;
    // The user sees the result on the page now; the notification's copy has
    // done its work.
    if (open) removeResultFile();
}

QCoro::Task<void> AiGenerationService::generate(QString prompt, QString negativePrompt, int width, int height) {
    // The loading state is set further down before the first await, so a second call made while
    // the first is suspended stops here.
    if (m_state.isLoading) co_return;
    const auto strings = m_services.locale->strings();
    QString phone;
    try {
        phone = m_services.phone();
    } catch (...) {
        // A throwing lookup leaves `phone` empty and so ends in the same message as having no
        // user.
        logTagged(kTag) << "No signed-in user: " + describeFailure(std::current_exception());
    }
    if (phone.isEmpty()) {
        setState(AiGenerationState{false, {}, ai_texts::kNoPhone.in(strings), {}, {}});
        co_return;
    }

    removeResultFile();
    setState(AiGenerationState::loading());
    startQueuePolling(phone);
    std::optional<QString> message;
    // C++ does not allow co_await inside a catch handler, so the handlers only note what happened
    // and the follow-up question to the server is asked after them.
    bool unexpected = false;
    try {
        auto bytes = co_await m_services.api->generateImage(phone, prompt, negativePrompt, width, height);
        stopQueuePolling();
        setState(AiGenerationState{false, bytes, {}, {}, {}});
        bool inForeground = false;
        // A failing check leaves `inForeground` false, so the notification is shown rather than
        // the result going unannounced.
        try {
            inForeground = m_services.inForeground();
        } catch (...) {
        }
        if (!m_pageOpen || !inForeground) co_await notifyResultReady(bytes);
        co_return;
    } catch (const AiGenerationException &failure) {
        message = failure.message();
    } catch (...) {
        logTagged(kTag) << "Generation failed: " + describeFailure(std::current_exception());
        unexpected = true;
    }
    if (unexpected) {
        // The state still says loading during this await, so no new run can start until the
        // message is known.
        auto worded = co_await failureMessage(phone);
        message = worded;
    }
    stopQueuePolling();
    setState(AiGenerationState{false, {}, message, {}, {}});
}

void AiGenerationService::startQueuePolling(const QString &phone) {
    m_queueTimer = m_services.timers([this, phone] {
        // A slow server must not gather asks: a tick waits for the last answer.
        if (m_queuePollOut) return;
        m_queuePollOut = true;
        detach(pollQueue(phone), kTag);
    });
    m_queueTimer->start(m_timing.queuePollInterval, true);
}

void AiGenerationService::stopQueuePolling() {
    m_queueTimer.reset();
}

QCoro::Task<void> AiGenerationService::pollQueue(QString phone) {
    auto status = co_await m_services.api->getQueueStatus(phone);
    m_queuePollOut = false;
    if (!status) co_return;
    // Working on a copy of the current state changes the two queue fields and leaves the rest as
    // it was.
    auto next = m_state;
    next.queuePosition = status->position;
    next.queueTotal = status->total;
    setState(std::move(next));
}

QCoro::Task<QString> AiGenerationService::failureMessage(QString phone) {
    // The connection may have dropped while the server goes on with the job.
    auto status = co_await m_services.api->getQueueStatus(phone);
    const auto strings = m_services.locale->strings();
    // A run counts as alive when it is being processed or has a place in the queue. For example,
    // not processing at position 3 gives "still generating"; no status at all, or neither
    // processing nor a position, gives "unreachable".
    const bool stillRunning = status && (status->processing || status->position.value_or(0) >= 1);
    co_return (stillRunning ? ai_texts::kStillGenerating : ai_texts::kUnreachable).in(strings);
}

// Failures end here in the log. `generate` awaits this inside its own try block, so an exception
// let through would replace the finished image with an error.
QCoro::Task<void> AiGenerationService::notifyResultReady(QByteArray bytes) {
    try {
        const QString folder = m_services.privateFolder();
        const qint64 nowMs = m_services.clock->nowMs();
        auto write = [folder, nowMs, bytes] { return writeResultFile(folder, nowMs, bytes); };
        auto path = co_await runInBackground(std::move(write));
        // The earlier file is removed only after the new one is written, so a failed write leaves
        // the tracked path untouched.
        removeResultFile();
        m_resultFile = path;
        auto notifications = m_services.notifications();
        const NotificationHelper::TapCallback keepTheFirstCallback;
        co_await notifications->init(keepTheFirstCallback);
        const std::optional<QString> imagePath = path;
        const std::optional<QString> noJob;
        co_await notifications->showAiResultNotification(imagePath, noJob);
    } catch (...) {
        logTagged(kTag) << "could not show result notification: " + describeFailure(std::current_exception());
    }
}

// The path is forgotten even if the deletion fails, so a file that could not be deleted is not
// tried again.
void AiGenerationService::removeResultFile() {
    if (!m_resultFile) return;
    QFile::remove(*m_resultFile);
    m_resultFile.reset();
}

} // namespace velorin
