#pragma once

#include "core/utils/ui_timer.h"
#include "ui/ai/ai_shape.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace velorin {

class AiApi;
class AiGenerationService;
class AiOnlineIndicator;
class AiResultView;
class AppWallpaper;
class AppLocalizations;
class Clock;
class CustomKeyboardTarget;
class CustomKeyboardTextField;
class FlyingNetwork;
class LocaleSource;
class OverlayHost;
class Providers;
class SealedPreferences;
class TextEditingController;
class UiSettings;
class VelorinApp;
class WebSocketEventStreams;
struct AiGenerationState;

// What the AI page needs of the rest of the program.
struct AiPageServices {
    std::shared_ptr<AiGenerationService> generation;
    // Null where nothing can be sealed: the drafts are then not kept.
    std::shared_ptr<SealedPreferences> drafts;
    QPointer<WebSocketEventStreams> events;
    // A client of the page's own for the job it was opened with.
    std::function<std::unique_ptr<AiApi>()> makeApi;
    std::shared_ptr<const LocaleSource> locale;
    std::shared_ptr<UiSettings> settings;
    std::shared_ptr<CustomKeyboardTarget> keyboardTarget;
    QPointer<OverlayHost> overlays;
    // Writes the PNG as "<name>.png" in the picture gallery; answers its path.
    std::function<QCoro::Task<QString>(QByteArray bytes, QString name)> saveToGallery;
    // The system's share dialog for one PNG; none where the system has none.
    std::function<void(QByteArray png, QString text)> share;
    std::shared_ptr<const Clock> clock;
    UiTimerSource timers;

    static AiPageServices from(Providers &providers, VelorinApp &root);
};

// The AI image page: a prompt and a negative prompt (kept as sealed drafts
// between visits), the picture's shape, the generate button with the queue
// progress, the service's error, and the result area with its menu. Opened with a job
// id it fetches that job's image once. The generation itself belongs to the
// service and goes on when the page closes.
class AiPage : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDraftDelay{400};
    static constexpr const char *kPromptDraftKey = "ai_prompt_draft";
    static constexpr const char *kNegativePromptDraftKey = "ai_negative_prompt_draft";

    AiPage(std::optional<QString> jobId, AiPageServices services, QWidget *parent = nullptr);
    ~AiPage() override;

    // The generate button's label for this state of the service.
    static QString generateLabel(const AiGenerationState &state, const AppLocalizations &strings);

    const std::optional<QString> &jobId() const { return m_jobId; }
    TextEditingController *prompt() const { return m_prompt; }
    TextEditingController *negativePrompt() const { return m_negativePrompt; }
    AiShape shape() const { return m_shape; }
    void selectShape(AiShape shape);
    bool isAiOnline() const;
    QPushButton *generateButton() const { return m_generate; }
    QLabel *errorLabel() const { return m_error; }
    AiResultView *resultView() const { return m_result; }
    // The bytes of the image shown: the service's result, else the fetched job's.
    std::optional<QByteArray> resultBytes() const;
    // The drafts as read at opening are in the fields (which can be before
    // the constructor returns, when the read needed no wait).
    bool areDraftsLoaded() const { return m_draftsLoaded; }

    void generate();
    void showResultMenu();
    void showHintDialog();
    QCoro::Task<void> saveToGallery();

Q_SIGNALS:
    void backRequested();
    // The image shown changed (decoded off the UI thread).
    void imageShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildTopBar();
    QWidget *buildBody();
    void onGenerationChanged();
    void refresh();
    void showResultBytes(std::optional<QByteArray> bytes);
    void scheduleDraftSave();
    void saveDrafts();
    QCoro::Task<void> loadDrafts();
    QCoro::Task<void> collectPushedResult(QString jobId);

    std::optional<QString> m_jobId;
    AiPageServices m_services;
    TextEditingController *m_prompt;
    TextEditingController *m_negativePrompt;
    AiShape m_shape = AiShape::portrait;
    std::optional<QByteArray> m_fetchedImage;
    std::optional<QByteArray> m_shownBytes;
    int m_decodeRun = 0;
    // Set while the drafts read at opening go into the fields.
    bool m_fillingDrafts = false;
    bool m_draftsLoaded = false;
    std::unique_ptr<UiTimer> m_draftTimer;
    std::unique_ptr<AiApi> m_fetchApi;
    FlyingNetwork *m_network = nullptr;
    AiOnlineIndicator *m_online = nullptr;
    CustomKeyboardTextField *m_promptField = nullptr;
    CustomKeyboardTextField *m_negativeField = nullptr;
    QButtonGroup *m_shapes = nullptr;
    QPushButton *m_generate = nullptr;
    QLabel *m_error = nullptr;
    AiResultView *m_result = nullptr;
};

} // namespace velorin
