/*
 * Builds the screen's widgets once and lets `refresh` choose which of them show for the sync's
 * current state. The buttons only call the sync service; the screen changes when the service emits
 * `changed`, so a sync started elsewhere is shown in the same way. No progress is stored here:
 * state, detail, error and progress are read from the service each time.
 */
#include "ui/sync/sync_screen.h"

#include "composition/providers/providers.h"
#include "core/utils/async.h"
#include "infra/sync/chat_sync_service.h"
#include "l10n/app_strings.h"
#include "l10n/sync_texts.h"
#include "ui/components/busy_spinner.h"
#include "ui/components/navigator.h"
#include "ui/main/chat_list/main_symbols.h"
#include "ui/sync/sync_status_text.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"
#include "velorin_app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin sync]";
constexpr int kSymbolSize = 72;
constexpr int kBodyWidth = 420;
constexpr int kGap = 16;
constexpr double kNotePx = 12;

// Filled buttons carry an icon; the others get the "text" variant, and `kind` has no effect on
// them.
QPushButton *button(const QString &text, MainSymbols::Kind kind, bool filled, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    if (filled)
        b->setIcon(MainSymbols::icon(kind, 18, Qt::white));
    else
        b->setProperty("variant", QStringLiteral("text"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

SyncScreen::SyncScreen(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_sync(providers.chatSyncService()) {
    setObjectName(QStringLiteral("syncScreen"));
    const AppLocalizations strings = providers.platform().locale->strings();
    Typography &typography = *root.typography();
    auto *page = new QVBoxLayout(this);

    auto *bar = new QHBoxLayout;
    auto *back = new QToolButton(this);
    back->setObjectName(QStringLiteral("syncScreenBack"));
    back->setAutoRaise(true);
    back->setIcon(MainSymbols::icon(MainSymbols::Kind::back, 24, Qt::white));
    // The navigator is looked up at the click, since the screen is not yet pushed while it is
    // being built.
    connect(back, &QToolButton::clicked, this, [self = QPointer(this)] {
        if (Navigator *navigator = Navigator::of(self)) navigator->pop();
    });
    bar->addWidget(back);
    auto *title = new QLabel(sync_texts::kTitle.in(strings), this);
    typography.apply(title, Typography::kTitleLarge);
    bar->addWidget(title, 1);
    page->addLayout(bar);

    auto *body = new QWidget(this);
    body->setMaximumWidth(kBodyWidth);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(body);
    column->setSpacing(kGap);
    // The spinner and the symbol below it are built with the same size and take turns, so the text
    // under them keeps its place.
    m_spinner = new BusySpinner(kSymbolSize, Qt::white, body);
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_symbol = new QLabel(body);
    m_symbol->setFixedSize(kSymbolSize, kSymbolSize);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_state = new QLabel(body);
    m_state->setObjectName(QStringLiteral("syncStateLabel"));
    m_state->setAlignment(Qt::AlignCenter);
    m_state->setWordWrap(true);
    typography.apply(m_state, Typography::kTitleMedium);
    // Taken after `apply`, so bold is added to the font the typography chose.
    QFont bold = m_state->font();
    bold.setBold(true);
    m_state->setFont(bold);
    column->addWidget(m_state);
    m_progress = new QProgressBar(body);
    // The bar counts whole steps, so progress is shown in thousandths: 0.375 becomes 375.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress);
    m_percent = new QLabel(body);
    m_percent->setObjectName(QStringLiteral("syncPercent"));
    m_percent->setAlignment(Qt::AlignCenter);
    column->addWidget(m_percent);
    m_syncNow = button(sync_texts::kSyncNow.in(strings), MainSymbols::Kind::sync, true, body);
    m_syncNow->setObjectName(QStringLiteral("syncNow"));
    column->addWidget(m_syncNow);
    m_downloadMedia = button(sync_texts::kDownloadMedia.in(strings), MainSymbols::Kind::download, true, body);
    m_downloadMedia->setObjectName(QStringLiteral("syncDownloadMedia"));
    column->addWidget(m_downloadMedia);
    m_messagesOnly = button(sync_texts::kMessagesOnly.in(strings), MainSymbols::Kind::sync, false, body);
    m_messagesOnly->setObjectName(QStringLiteral("syncMessagesOnly"));
    column->addWidget(m_messagesOnly, 0, Qt::AlignHCenter);
    m_runAgain = button(sync_texts::kRunAgain.in(strings), MainSymbols::Kind::sync, false, body);
    m_runAgain->setObjectName(QStringLiteral("syncRunAgain"));
    column->addWidget(m_runAgain, 0, Qt::AlignHCenter);
    auto *note = new QLabel(sync_texts::kNote.in(strings), body);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    setTextColor(note, QColor::fromRgba(kNoteText));
    typography.apply(note, kNotePx);
    column->addWidget(note);

    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    // The body takes roughly four sixths of the width, up to 420 pixels; the two side stretches
    // keep it centred.
    centred->addWidget(body, 4);
    centred->addStretch(1);
    // Equal stretches above and below centre the body vertically in what the bar leaves.
    page->addStretch();
    page->addLayout(centred);
    page->addStretch();

    // The lambdas hold a plain pointer: `m_sync` keeps the service for the screen's lifetime, and
    // the connections end with the screen, their context object.
    auto *sync = m_sync.get();
    // The click does not wait for the sync's coroutine; its course arrives through `changed`.
    auto manual = [sync] { detach(sync->triggerManualSync(), kTag); };
    connect(m_syncNow, &QPushButton::clicked, this, manual);
    connect(m_runAgain, &QPushButton::clicked, this, manual);
    connect(m_downloadMedia, &QPushButton::clicked, this, [sync] { sync->confirmMediaSync(); });
    connect(m_messagesOnly, &QPushButton::clicked, this, [sync] { sync->skipMediaSync(); });
    connect(sync, &ChatSyncService::changed, this, &SyncScreen::refresh);
    // A sync may already be running when the screen opens, and `changed` reports only what comes
    // later.
    refresh();
}

void SyncScreen::open(Providers &providers, VelorinApp &root) {
    root.navigator()->push(new SyncScreen(providers, root));
}

QString SyncScreen::stateLabel() const {
    return m_state->text();
}

QString SyncScreen::percentText() const {
    // Empty when `refresh` has hidden the label, as its text is kept up to date even then.
    return m_percent->isHidden() ? QString() : m_percent->text();
}

void SyncScreen::refresh() {
    const AppLocalizations strings = m_providers.platform().locale->strings();
    const SyncState state = m_sync->state();
    const bool busy = SyncStatusText::isBusy(state);
    m_spinner->setVisible(busy);
    m_symbol->setVisible(!busy);
    if (!busy) {
        // The starting values serve idle and any other state that is not busy and has no branch
        // below.
        MainSymbols::Kind kind = MainSymbols::Kind::sync;
        QColor color = QColor::fromRgba(kDimIcon);
        if (state == SyncState::done) {
            kind = MainSymbols::Kind::checkCircle;
            color = QColor::fromRgba(kSuccessColor);
        } else if (state == SyncState::awaitingMediaConfirmation) {
            kind = MainSymbols::Kind::media;
            color = QColor::fromRgba(kWarningColor);
        } else if (state == SyncState::error) {
            kind = MainSymbols::Kind::error;
            color = QColor::fromRgba(kErrorColor);
        }
        // Rendered for the screen's pixel ratio, so the symbol stays sharp on a high-density
        // display.
        m_symbol->setPixmap(MainSymbols::pixmap(kind, kSymbolSize, color, devicePixelRatioF()));
    }
    m_state->setText(SyncStatusText::stateLabel(state, m_sync->detail(), m_sync->error(), strings));
    m_progress->setVisible(busy);
    m_percent->setVisible(busy);
    // The cast drops the fraction: 0.9996 gives 999, so the bar is full only from 1.0 on.
    m_progress->setValue(int(m_sync->progress() * 1000));
    m_percent->setText(SyncStatusText::percent(m_sync->progress(), strings));
    // A failed sync can be started again with the same button as an idle one; while media waits
    // for an answer neither start button shows, and in states outside these four no action button
    // does.
    m_syncNow->setVisible(state == SyncState::idle || state == SyncState::error);
    m_downloadMedia->setVisible(state == SyncState::awaitingMediaConfirmation);
    m_messagesOnly->setVisible(state == SyncState::awaitingMediaConfirmation);
    m_runAgain->setVisible(state == SyncState::done);
}

} // namespace velorin
