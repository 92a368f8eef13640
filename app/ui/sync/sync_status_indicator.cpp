/*
 * Shows the state of the chat sync as a small rounded chip and opens the sync page on a left
 * click. Each change signal of the service leads to `refresh`, which takes mark, word and colours
 * from `SyncStatusText`, updates the child widgets and then animates width and background. The
 * animations write back through `setFixedWidth` and `m_background`, so the width and colour
 * reached so far are the start of the next change.
 */
#include "ui/sync/sync_status_indicator.h"

#include "composition/providers/providers.h"
#include "infra/sync/chat_sync_service.h"
#include "l10n/app_strings.h"
#include "ui/components/busy_spinner.h"
#include "ui/main/chat_list/main_symbols.h"
#include "ui/sync/sync_screen.h"
#include "ui/sync/sync_status_text.h"
#include "ui/theme/theme_constants.h"
#include "velorin_app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace velorin {

namespace {
constexpr int kRadius = 12;
constexpr int kMarkSize = 12;
constexpr int kWordPx = 11;
constexpr int kChangeMs = 300;
} // namespace

SyncStatusIndicator::SyncStatusIndicator(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root), m_sync(providers.chatSyncService()),
      m_spinner(new BusySpinner(kMarkSize, Qt::white, this)), m_mark(new QLabel(this)), m_word(new QLabel(this)),
      m_fade(new QVariantAnimation(this)), m_resize(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("syncStatusIndicator"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    row->addWidget(m_spinner);
    row->addWidget(m_mark);
    m_word->setStyleSheet(QStringLiteral("color: white; font-size: %1px;").arg(kWordPx));
    row->addWidget(m_word);
    m_fade->setDuration(kChangeMs);
    m_resize->setDuration(kChangeMs);
    connect(m_resize, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setFixedWidth(value.toInt()); });
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_background = value.value<QColor>();
        update();
    });
    // The chip shares ownership of the service, so the sender stays alive while it listens. The
    // signal only reports later changes, hence the direct `refresh` for the state at construction.
    connect(m_sync.get(), &ChatSyncService::changed, this, &SyncStatusIndicator::refresh);
    refresh();
}

QString SyncStatusIndicator::word() const {
    return m_word->text();
}

void SyncStatusIndicator::refresh() {
    const SyncChipLook look = SyncStatusText::chip(m_sync->state(), m_providers.platform().locale->strings());
    setVisible(look.visible);
    setToolTip(SyncStatusText::chipTooltip(m_sync->state(), m_providers.platform().locale->strings()));
    m_spinner->setVisible(look.mark == SyncChipLook::Mark::spinner);
    const bool symbol = look.mark == SyncChipLook::Mark::check || look.mark == SyncChipLook::Mark::problem;
    m_mark->setVisible(symbol);
    if (symbol) {
        const bool done = look.mark == SyncChipLook::Mark::check;
        m_mark->setPixmap(MainSymbols::pixmap(done ? MainSymbols::Kind::check : MainSymbols::Kind::syncProblem,
                                              kMarkSize,
                                              QColor::fromRgba(done ? kSuccessColor : kErrorColor),
                                              devicePixelRatioF()));
    }
    m_word->setText(look.word);
    // An empty label is hidden, not just blank, so the row counts no spacing for it. With spinner
    // and mark hidden too, the row asks for just its 8 + 8 px side margins.
    m_word->setVisible(!look.word.isEmpty());
    // Going idle leaves `m_background` and the fixed width as they are, so the next visible state
    // animates from those of the last one.
    if (!look.visible) return;
    resizeTo(layout()->sizeHint().width());
    m_fade->stop();
    // Before the first fade there is no valid colour; both ends are then the target, and the chip
    // appears in it without a fade.
    m_fade->setStartValue(m_background.isValid() ? m_background : look.background);
    m_fade->setEndValue(look.background);
    m_fade->start();
}

void SyncStatusIndicator::resizeTo(int width) {
    // `setFixedWidth` also sets the maximum, so at rest `maximumWidth` is the width last fixed;
    // before the first call it is QWIDGETSIZE_MAX and the width is set directly. A running
    // animation is read before it stops: interrupted at 60 on its way from 40 to 80, the chip goes
    // on from 60.
    const int from = m_resize->state() == QAbstractAnimation::Running ? m_resize->currentValue().toInt()
                                                                        : maximumWidth();
    m_resize->stop();
    if (from >= QWIDGETSIZE_MAX || from == width) {
        setFixedWidth(width);
        return;
    }
    m_resize->setStartValue(from);
    m_resize->setEndValue(width);
    m_resize->start();
}

void SyncStatusIndicator::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_background);
    p.drawRoundedRect(rect(), kRadius, kRadius);
}

void SyncStatusIndicator::mouseReleaseEvent(QMouseEvent *event) {
    // Dragging off the chip before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        SyncScreen::open(m_providers, m_root);
    QWidget::mouseReleaseEvent(event);
}

} // namespace velorin
