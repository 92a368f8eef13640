/*
 * Builds the AI image page and keeps it in step with a shared generation service. Typed text and
 * the chosen shape go to the service through generate(); its answers come back through its changed
 * signal, and refresh() redraws the button, the error and the result area from the service's
 * state. Pictures are decoded in the background, with m_decodeRun and m_shownBytes deciding which
 * decode may still be shown. The coroutines hold the page by QPointer and check it after waiting,
 * before they touch members, since the page can close meanwhile.
 */
#include "ui/ai/ai_page.h"

#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "core/utils/run_in_background.h"
#include "core/utils/text_editing_controller.h"
#include "data/local/sealed_preferences.h"
#include "data/services/ai_api.h"
#include "infra/ai/ai_generation_service.h"
#include "infra/desktop/picture_folder.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_manager.h"
#include "l10n/ai_texts.h"
#include "l10n/app_strings.h"
#include "ui/ai/ai_result_view.h"
#include "ui/components/bare_scroll_area.h"
#include "ui/components/custom_keyboard_text_field.h"
#include "ui/components/flying_network.h"
#include "ui/components/icon_tool_button.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/main/chat_list/ai_online_indicator.h"
#include "ui/theme/app_wallpaper.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "velorin_app.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

namespace texts = ai_texts;

constexpr const char *kTag = "[Velorin ai]";
constexpr int kTopBarHeight = 44;
constexpr int kNetworkNodes = 50;
constexpr int kButtonHeight = 48;
constexpr int kIconSize = 22;
constexpr int kMargin = 16;
constexpr qreal kTopBarOpacity = 0.9;

QToolButton *barButton(std::string_view icon, const QString &name, QWidget *parent) {
    auto *button = iconToolButton(icon, kIconSize, Qt::white, parent);
    button->setObjectName(name);
    return button;
}

QLabel *caption(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px").arg(cssColor(kMutedText)));
    return label;
}

QString fieldStyle(QRgb focusBorder) {
    return QStringLiteral("QLineEdit { background: %1; color: white; border: 1px solid %2; border-radius: 10px;"
                          " padding: 10px 12px; font-size: 15px; }"
                          "QLineEdit:focus { border: 1px solid %3; }")
        .arg(cssColor(kFieldFill), cssColor(kDividerLine), cssColor(focusBorder));
}

QPushButton *sheetRow(std::string_view icon, const QString &text, const QString &name, QWidget *parent) {
    auto *row = new QPushButton(MaterialIcons::icon(icon, kIconSize, Qt::white), QStringLiteral("  ") + text, parent);
    row->setObjectName(name);
    row->setIconSize(QSize(kIconSize, kIconSize));
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: white; text-align: left;"
                                      " padding: 14px 16px; border: none; font-size: 15px; }"
                                      "QPushButton:hover { background: %1; }")
                           .arg(cssColor(kHoverFill)));
    return row;
}

// Runs off the UI thread, which QImage allows. Bytes that cannot be decoded give a null image,
// which showResultBytes turns into the placeholder.
QImage decodePng(const QByteArray &bytes) {
    return QImage::fromData(bytes);
}

} // namespace

AiPageServices AiPageServices::from(Providers &providers, VelorinApp &root) {
    const auto &platform = providers.platform();
    AiPageServices services;
    services.generation = providers.aiGenerationService();
    // Drafts are optional: when the sealed store cannot be had, the page still opens with a null
    // drafts pointer, which loadDrafts and saveDrafts check.
    try {
        services.drafts = providers.sealedPreferences();
    } catch (...) {
        logTagged(kTag) << "Prompt drafts are not kept: " + describeFailure(std::current_exception());
    }
    services.events = providers.webSocketManager()->events();
    // Captures copies of the endpoint, auth and locale rather than a reference to the providers,
    // so it can be called whenever the page needs a client.
    services.makeApi = [endpoint = platform.endpoint, auth = providers.apiAuth(), locale = platform.locale] {
        return std::make_unique<AiApi>(endpoint, auth, locale);
    };
    services.locale = platform.locale;
    services.settings = providers.uiSettings();
    services.keyboardTarget = providers.customKeyboardTarget();
    services.overlays = root.overlays();
    services.saveToGallery = [](QByteArray bytes, QString name) {
        return PictureFolder::save(std::move(bytes), std::move(name), PictureFolder::standardFolder());
    };
    services.clock = Clock::system();
    services.timers = qtTimerSource();
    return services;
}

AiPage::AiPage(std::optional<QString> jobId, AiPageServices services, QWidget *parent)
    : QWidget(parent), m_jobId(std::move(jobId)), m_services(std::move(services)),
      m_prompt(new TextEditingController(QString(), this)), m_negativePrompt(new TextEditingController(QString(), this)) {
    setObjectName(QStringLiteral("aiPage"));
    m_prompt->setSingleLine(true);
    m_negativePrompt->setSingleLine(true);
    auto *network = new FlyingNetwork(m_services.settings->networkTheme().get(), kNetworkNodes, this);
    network->setObjectName(QStringLiteral("aiPageNetwork"));
    network->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());
    column->addWidget(bareScrollArea(buildBody(), Qt::Vertical, this), 1);
    // The network is a child outside the layout, so its place at the bottom of the stack is set
    // here and its size in resizeEvent.
    network->lower();
    m_network = network;

    m_draftTimer = m_services.timers([this] { saveDrafts(); });
    // The body must be built by now. A read that needs no wait fills the fields inside this call,
    // and their changed signal runs refresh, which uses the button, the error label and the result
    // view unchecked.
    detach(loadDrafts(), kTag);
    if (m_jobId && !m_jobId->isEmpty()) detach(collectPushedResult(*m_jobId), kTag);

    m_services.generation->setPageOpen(true);
    connect(m_services.generation.get(), &AiGenerationService::changed, this, &AiPage::onGenerationChanged);
    // The signal reports only later changes, so a generation already running or finished is picked
    // up here.
    refresh();
}

AiPage::~AiPage() {
    // An edit younger than the draft delay is not stored.
    m_draftTimer.reset();
    // The service is shared and may live on. Cutting the connection first means that a change
    // reported during the teardown, by setPageOpen for instance, cannot reach onGenerationChanged.
    m_services.generation->disconnect(this);
    m_services.generation->setPageOpen(false);
}

QWidget *AiPage::buildTopBar() {
    const auto strings = m_services.locale->strings();
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("aiTopBar"));
    bar->setFixedHeight(kTopBarHeight);
    bar->setAttribute(Qt::WA_StyledBackground);
    QColor fill = m_services.settings->appWallpaper().get().colors().constFirst();
    fill.setAlphaF(kTopBarOpacity);
    bar->setStyleSheet(QStringLiteral("#aiTopBar { background: %1; }").arg(cssColor(fill.rgba())));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 12, 0);
    auto *back = barButton("arrow_back", QStringLiteral("aiBackButton"), bar);
    connect(back, &QToolButton::clicked, this, &AiPage::backRequested);
    row->addWidget(back);
    auto *title = new QLabel(texts::kPageTitle.in(strings), bar);
    title->setObjectName(QStringLiteral("aiTitle"));
    title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold"));
    row->addWidget(title);
    auto *info = barButton("info_outline", QStringLiteral("aiHintButton"), bar);
    connect(info, &QToolButton::clicked, this, &AiPage::showHintDialog);
    row->addWidget(info);
    row->addStretch(1);
    // Without an event stream there is no indicator: m_online stays null and isAiOnline answers
    // false.
    if (m_services.events) {
        m_online = new AiOnlineIndicator(*m_services.events, strings, bar);
        m_online->setShowsDot(true);
        row->addWidget(m_online);
    }
    return bar;
}

QWidget *AiPage::buildBody() {
    const auto strings = m_services.locale->strings();
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("aiBody"));
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(8);

    column->addWidget(caption(texts::kPromptLabel.in(strings), body));
    m_promptField = new CustomKeyboardTextField(m_prompt, *m_services.settings, *m_services.keyboardTarget, body);
    m_promptField->setObjectName(QStringLiteral("aiPromptField"));
    m_promptField->setPlaceholderText(texts::kPromptHint.in(strings));
    m_promptField->setStyleSheet(fieldStyle(kLightBlue));
    column->addWidget(m_promptField);

    column->addSpacing(4);
    column->addWidget(caption(texts::kNegativeLabel.in(strings), body));
    m_negativeField =
        new CustomKeyboardTextField(m_negativePrompt, *m_services.settings, *m_services.keyboardTarget, body);
    m_negativeField->setObjectName(QStringLiteral("aiNegativePromptField"));
    m_negativeField->setPlaceholderText(texts::kNegativeHint.in(strings));
    m_negativeField->setStyleSheet(fieldStyle(kErrorColor));
    column->addWidget(m_negativeField);
    // The generate button depends on the prompt but not on the negative prompt, so only prompt
    // edits call refresh; both fields schedule a draft save.
    connect(m_prompt, &TextEditingController::changed, this, [this] {
        refresh();
        scheduleDraftSave();
    });
    connect(m_negativePrompt, &TextEditingController::changed, this, &AiPage::scheduleDraftSave);

    column->addSpacing(4);
    column->addWidget(caption(texts::kRatioCaption.in(strings), body));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    m_shapes = new QButtonGroup(this);
    m_shapes->setExclusive(true);
    for (const AiShape shape : {AiShape::portrait, AiShape::landscape, AiShape::square}) {
        auto *chip = new QPushButton(labelOf(shape, strings), body);
        chip->setObjectName(QStringLiteral("aiShapeChip"));
        chip->setCheckable(true);
        chip->setChecked(shape == m_shape);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %2;"
                                           " border-radius: 16px; padding: 6px 14px; font-size: 13px; }"
                                           "QPushButton:checked { background: %3; border-color: %3; }")
                                .arg(cssColor(kFieldFill), cssColor(kDividerLine), cssColor(kPrimaryColor)));
        // The enum's number is the button id, which lets idClicked be cast back to a shape and
        // lets selectShape find the chip.
        m_shapes->addButton(chip, int(shape));
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    connect(m_shapes, &QButtonGroup::idClicked, this, [this](int id) { selectShape(AiShape(id)); });
    column->addLayout(chips);

    column->addSpacing(8);
    // Made without text: refresh gives it the label and the enabled state, so it must run once
    // before the page is shown.
    m_generate = new QPushButton(body);
    m_generate->setObjectName(QStringLiteral("aiGenerateButton"));
    m_generate->setCursor(Qt::PointingHandCursor);
    // The height goes in the sheet: the theme's lower minimum for buttons
    // would otherwise win over a fixed height.
    m_generate->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                             " border-radius: 12px; font-size: 15px; font-weight: bold;"
                                             " min-height: %4px; max-height: %4px; padding: 0px 24px; }"
                                             "QPushButton:disabled { background: %2; color: %3; }")
                                  .arg(cssColor(kPrimaryColor), cssColor(kPanelFill), cssColor(kHintText))
                                  .arg(kButtonHeight));
    connect(m_generate, &QPushButton::clicked, this, &AiPage::generate);
    column->addWidget(m_generate);

    m_error = new QLabel(body);
    m_error->setObjectName(QStringLiteral("aiError"));
    // Says what the server answered.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: %1; font-size: 13px").arg(cssColor(kErrorColor)));
    m_error->hide();
    column->addWidget(m_error);

    column->addSpacing(8);
    m_result = new AiResultView(m_services.settings->networkTheme().get(), strings, body);
    connect(m_result, &AiResultView::menuRequested, this, &AiPage::showResultMenu);
    column->addWidget(m_result);
    column->addStretch(1);
    return body;
}

// Three cases: not loading, loading with no queue position yet, and loading at a known position.
// Position 3 of 7 puts 3 and 7 between the prefix, middle and suffix texts; an unknown total is
// printed as 0.
QString AiPage::generateLabel(const AiGenerationState &state, const AppLocalizations &strings) {
    if (!state.isLoading) return texts::kGenerate.in(strings);
    if (!state.queuePosition) return texts::kWaitingForServer.in(strings);
    return texts::kInQueuePrefix.in(strings) + QString::number(*state.queuePosition) + texts::kInQueueOf.in(strings) +
           QString::number(state.queueTotal.value_or(0)) + texts::kInQueueSuffix.in(strings);
}

// Also serves calls from code, where checking the chip makes the exclusive group uncheck the
// previous one. The shape is read at the next generate().
void AiPage::selectShape(AiShape shape) {
    m_shape = shape;
    if (auto *chip = m_shapes->button(int(shape))) chip->setChecked(true);
}

bool AiPage::isAiOnline() const {
    return m_online && m_online->isOnline();
}

// The service's result wins over the fetched job's image, which is used again whenever the service
// holds no result.
std::optional<QByteArray> AiPage::resultBytes() const {
    const auto &state = m_services.generation->state();
    if (state.resultBytes) return state.resultBytes;
    return m_fetchedImage;
}

// The blank check repeats the one in refresh because this can be called without the button. The
// task is detached, so progress and errors arrive through the service's changed signal.
void AiPage::generate() {
    const QString prompt = m_prompt->text().trimmed();
    if (prompt.isEmpty()) return;
    const QString negativePrompt = m_negativePrompt->text().trimmed();
    detach(m_services.generation->generate(prompt, negativePrompt, widthOf(m_shape), heightOf(m_shape)), kTag);
}

void AiPage::onGenerationChanged() {
    if (m_result->hasImage()) m_result->resetZoom();
    refresh();
}

// Derives the button, error and result area from the current state, so it can be repeated freely
// once buildBody has run. Prompt edits call it too, so unchanged bytes must cost little in
// showResultBytes.
void AiPage::refresh() {
    const auto strings = m_services.locale->strings();
    const auto &state = m_services.generation->state();
    m_generate->setEnabled(!state.isLoading && !m_prompt->text().trimmed().isEmpty());
    m_generate->setText(generateLabel(state, strings));
    m_error->setText(state.errorMessage.value_or(QString()));
    m_error->setVisible(state.errorMessage.has_value());
    if (state.isLoading) {
        // Makes a decode still under way stale, so an old picture cannot replace the progress view
        // when it finishes.
        ++m_decodeRun;
        // If loading ends with the same bytes as before, showResultBytes would otherwise take them
        // for already shown and leave the progress view up.
        m_shownBytes.reset();
        m_result->showLoading(state.queuePosition, state.queueTotal);
        return;
    }
    showResultBytes(resultBytes());
}

void AiPage::showResultBytes(std::optional<QByteArray> bytes) {
    // Equal content is already shown or being decoded; without this test each key typed in the
    // prompt would decode the picture again. Bytes that failed to decode are not retried either
    // while m_shownBytes holds them.
    if (bytes && m_shownBytes && *bytes == *m_shownBytes) return;
    // Each call that gets this far takes a new number, and only the newest may draw. If result A
    // starts as run 4 and B as run 5, A finishing late compares 4 with 5 and is dropped, whichever
    // decode ends first.
    const int run = ++m_decodeRun;
    m_shownBytes = bytes;
    // An earlier picture stays in view until the next one is decoded; with no bytes it gives way
    // to the placeholder at once.
    if (!bytes || !m_result->hasImage()) m_result->showPlaceholder();
    if (!bytes) return;
    // Decoding a large PNG would stall the UI thread.
    auto decode = [bytes = *bytes] { return decodePng(bytes); };
    QPointer self(this);
    // This coroutine captures nothing and takes all it needs as parameters. Those are kept in its
    // frame, while captures would die with the lambda object when showResultBytes returns,
    // possibly before the decode is done.
    auto shown = [](QPointer<AiPage> page, int run, QCoro::Task<QImage> decoding) -> QCoro::Task<void> {
        auto image = co_await decoding;
        // After the wait the page may be gone or a newer run may have started. The page is tested
        // first because m_decodeRun is read through it.
        if (!page || run != page->m_decodeRun) co_return;
        if (image.isNull()) page->m_result->showPlaceholder();
        else page->m_result->showImage(std::move(image));
        // Also sent when the decode failed and the placeholder was put up, but not for a stale run
        // or for missing bytes.
        Q_EMIT page->imageShown();
    };
    auto decoding = runInBackground(std::move(decode));
    detach(shown(self, run, std::move(decoding)), kTag);
}

void AiPage::scheduleDraftSave() {
    // Text that loadDrafts puts into the fields is not an edit, so it is not written back to the
    // store it just came from.
    if (m_fillingDrafts) return;
    m_draftTimer->start(kDraftDelay, false);
}

void AiPage::saveDrafts() {
    const auto drafts = m_services.drafts;
    if (!drafts) return;
    const std::pair<const char *, const TextEditingController *> fields[] = {
        {kPromptDraftKey, m_prompt}, {kNegativePromptDraftKey, m_negativePrompt}};
    for (const auto &[key, controller] : fields) {
        const QString name = QString::fromLatin1(key);
        // An emptied field removes its draft instead of storing an empty one. Unlike in generate,
        // the text is not trimmed.
        if (controller->text().isEmpty()) drafts->remove(name);
        else drafts->setString(name, controller->text());
    }
}

QCoro::Task<void> AiPage::loadDrafts() {
    // Taken before the first wait. Between the two reads only locals are used, and the shared
    // pointer in drafts keeps the store alive even if the page closes in the middle.
    QPointer self(this);
    const auto drafts = m_services.drafts;
    std::optional<QString> prompt;
    std::optional<QString> negative;
    if (drafts) {
        auto storedPrompt = co_await drafts->getString(QString::fromLatin1(kPromptDraftKey));
        prompt = storedPrompt;
        auto storedNegative = co_await drafts->getString(QString::fromLatin1(kNegativePromptDraftKey));
        negative = storedNegative;
    }
    if (!self) co_return;
    // What the user typed meanwhile wins over a draft.
    m_fillingDrafts = true;
    // Filling the field raises the controller's changed signal, so refresh can enable the generate
    // button for a restored prompt while m_fillingDrafts holds back the save.
    if (prompt && m_prompt->text().isEmpty()) m_prompt->setText(*prompt);
    if (negative && m_negativePrompt->text().isEmpty()) m_negativePrompt->setText(*negative);
    m_fillingDrafts = false;
    // Set even when there is no store or no draft. A read that throws ends the coroutine earlier
    // and leaves it false.
    m_draftsLoaded = true;
}

// The job id is taken by value and the client is held in the coroutine's frame, so both last until
// the fetch ends, even if the page closes first.
QCoro::Task<void> AiPage::collectPushedResult(QString jobId) {
    QPointer self(this);
    std::unique_ptr<AiApi> api = m_services.makeApi();
    auto image = co_await api->fetchResult(jobId);
    if (!self) co_return;
    // refresh shows this image only while the service is neither loading nor holding a result of
    // its own; otherwise it waits as the fallback in resultBytes.
    m_fetchedImage = image;
    refresh();
}

void AiPage::showResultMenu() {
    if (!m_result->hasImage() || !m_services.overlays) return;
    const auto strings = m_services.locale->strings();
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("aiResultMenu"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet(QStringLiteral("#aiResultMenu { background: %1; border-top-left-radius: 16px;"
                                        " border-top-right-radius: 16px; }")
                             .arg(cssColor(kRaisedSurface)));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 8, 0, 8);
    auto *save = sheetRow("download", texts::kSaveToGallery.in(strings), QStringLiteral("aiSaveRow"), sheet);
    column->addWidget(save);
    QPushButton *share = nullptr;
    if (m_services.share) {
        share = sheetRow("share", texts::kShare.in(strings), QStringLiteral("aiShareRow"), sheet);
        column->addWidget(share);
    }
    Overlay *overlay = m_services.overlays->showBottomSheet(sheet);
    QPointer self(this);
    // The overlay is the connection's context, so the handler is dropped along with it. The page
    // may close while the sheet is up, hence the QPointer.
    connect(save, &QPushButton::clicked, overlay, [self, overlay] {
        overlay->dismiss();
        if (self) detach(self->saveToGallery(), kTag);
    });
    if (share)
        connect(share, &QPushButton::clicked, overlay, [self, overlay] {
            overlay->dismiss();
            if (!self) return;
            // Read at the click and not when the sheet opened, as the service's result may have
            // changed or gone since.
            const auto bytes = self->resultBytes();
            if (bytes) self->m_services.share(*bytes, texts::kShareVia.in(self->m_services.locale->strings()));
        });
}

QCoro::Task<void> AiPage::saveToGallery() {
    QPointer self(this);
    const auto bytes = resultBytes();
    if (!bytes) co_return;
    const auto strings = m_services.locale->strings();
    const auto overlays = m_services.overlays;
    Snackbar notice;
    try {
        // The time in milliseconds keeps the names of separate saves apart: at 1700000000000 the
        // name is Velorin_AI_1700000000000, without an extension.
        const QString name = QStringLiteral("Velorin_AI_") + QString::number(m_services.clock->nowMs());
        co_await m_services.saveToGallery(*bytes, name);
        notice.text = texts::kSaved.in(strings);
    } catch (...) {
        // A failed write becomes the snackbar's text and does not reach the caller, so the
        // detached call from the menu has nothing to handle.
        notice.text = texts::kErrorPrefix.in(strings) + userMessageOf(std::current_exception());
    }
    if (self && overlays) overlays->showSnackbar(notice);
}

void AiPage::showHintDialog() {
    if (!m_services.overlays) return;
    const auto strings = m_services.locale->strings();
    auto *dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("aiHintDialog"));
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setMaximumWidth(420);
    // The QLabel rule reaches the labels inside the dialog; a label's own sheet wins where both
    // set a property, as with the example's colour below.
    dialog->setStyleSheet(QStringLiteral("#aiHintDialog { background: %1; border-radius: 20px; }"
                                         "QLabel { color: white; font-size: 14px; }")
                              .arg(cssColor(kDialogBackground)));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    auto *wand = new QLabel(dialog);
    MaterialIcons::showIn(*wand, "auto_fix_high", 24, QColor::fromRgba(kLightBlue));
    titleRow->addWidget(wand);
    auto *title = new QLabel(texts::kHintTitle.in(strings), dialog);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold"));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    for (const TextPair *text : {&texts::kHintBody, &texts::kHintEnglish, &texts::kHintExampleCaption}) {
        auto *line = new QLabel(text->in(strings), dialog);
        line->setWordWrap(true);
        column->addWidget(line);
    }
    auto *example = new QLabel(texts::kHintExample.in(strings), dialog);
    example->setObjectName(QStringLiteral("aiHintExample"));
    example->setWordWrap(true);
    example->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 10px;"
                                          " color: %2; font-style: italic")
                               .arg(cssColor(kDividerLine), cssColor(kLightBlue)));
    column->addWidget(example);
    auto *gotIt = new QPushButton(texts::kGotIt.in(strings), dialog);
    gotIt->setObjectName(QStringLiteral("aiHintGotIt"));
    gotIt->setCursor(Qt::PointingHandCursor);
    gotIt->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                        " font-size: 15px; font-weight: bold; padding: 8px 12px; }")
                             .arg(cssColor(kLightBlue)));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(gotIt);
    column->addLayout(buttons);
    Overlay *overlay = m_services.overlays->showDialog(dialog);
    connect(gotIt, &QPushButton::clicked, overlay, &Overlay::dismiss);
}

void AiPage::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The decoration is built for the whole page on each paint, so it fits the current size and
    // not just the part being redrawn.
    p.fillRect(rect(), m_services.settings->appWallpaper().get().buildDecoration(QRectF(rect())));
}

void AiPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_network->setGeometry(rect());
}

} // namespace velorin
