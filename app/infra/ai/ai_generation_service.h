#pragma once

#include "core/utils/ui_timer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AiApi;
class Clock;
class LocaleSource;
class NotificationHelper;
class Providers;

// What the AI page shows of the generations: a run under way with the
// user's place in the server's queue, or the last image or failure.
struct AiGenerationState {
    bool isLoading = false;
    std::optional<QByteArray> resultBytes;
    std::optional<QString> errorMessage;
    // 1 or more.
    std::optional<int> queuePosition;
    std::optional<int> queueTotal;

    static AiGenerationState loading() { return AiGenerationState{true, {}, {}, {}, {}}; }

    friend bool operator==(const AiGenerationState &, const AiGenerationState &) = default;
};

// The user's AI image generations for the whole process, one at a time, so
// that a run goes on after the AI page has closed. While a run waits, the
// user's place in the queue is asked every few seconds, never with an
// earlier ask still out. A result that arrives while the page is closed or
// the window is not in front is announced by a notification with the image,
// whose file lies in the program's private folder until the next result,
// the page being opened, or the end of the process.
class AiGenerationService : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds queuePollInterval{3'000};
    };

    // What the service reads of the rest of the program when it needs it.
    struct Services {
        std::shared_ptr<AiApi> api;
        std::shared_ptr<const LocaleSource> locale;
        // The signed-in user's phone, digits; empty without one.
        std::function<QString()> phone;
        std::function<bool()> inForeground;
        std::function<std::shared_ptr<NotificationHelper>()> notifications;
        // The private folder for the notification's image.
        std::function<QString()> privateFolder;
        std::shared_ptr<const Clock> clock;
        UiTimerSource timers;

        static Services from(Providers &providers);
    };

    explicit AiGenerationService(Providers &providers);
    AiGenerationService(Services services, Timing timing);
    ~AiGenerationService() override;

    // Ends when the run has ended, its outcome in `state`; never fails. A
    // call while a run is under way is dropped.
    QCoro::Task<void> generate(QString prompt, QString negativePrompt, int width, int height);

    const AiGenerationState &state() const { return m_state; }
    bool pageOpen() const { return m_pageOpen; }
    // Written by the AI page as it opens and closes.
    void setPageOpen(bool open);

    // The file of the notification's image still kept, if any.
    const std::optional<QString> &resultFile() const { return m_resultFile; }

Q_SIGNALS:
    // After every change of the state.
    void changed();

private:
    void setState(AiGenerationState state);
    void startQueuePolling(const QString &phone);
    void stopQueuePolling();
    QCoro::Task<void> pollQueue(QString phone);
    QCoro::Task<QString> failureMessage(QString phone);
    QCoro::Task<void> notifyResultReady(QByteArray bytes);
    void removeResultFile();

    Services m_services;
    Timing m_timing;
    AiGenerationState m_state;
    bool m_pageOpen = false;
    std::unique_ptr<UiTimer> m_queueTimer;
    bool m_queuePollOut = false;
    std::optional<QString> m_resultFile;
};

} // namespace velorin
