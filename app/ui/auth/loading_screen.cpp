/*
 * Paints the splash and lays the update dialog over it once the flow offers a version. The screen
 * owns the flow as a child object and learns of its progress only through changed(), which leads
 * to refresh(). The scrim pointer doubles as the mark that the dialog has been built, and the
 * dialog then works on the flow directly.
 */
#include "ui/auth/loading_screen.h"

#include "ui/auth/start_symbols.h"
#include "ui/auth/update_dialog.h"
#include "ui/theme/theme_constants.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kBubbleSize = 120;

// The black veil under the update dialog; presses on it go nowhere.
class Scrim : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * kScrimOpacity)));
    }
};

} // namespace

// The locale is copied before the services are moved into the flow. That holds because m_locale is
// declared ahead of m_flow in the class, so swapping the two members would read a moved-from
// pointer.
LoadingScreen::LoadingScreen(LoadingFlow::Services services, LoadingFlow::Timing timing, std::function<void()> onDone,
                             Typography &typography, QWidget *parent)
    : QWidget(parent), m_typography(typography), m_locale(services.locale),
      m_flow(new LoadingFlow(std::move(services), timing, std::move(onDone), this)) {
    setObjectName(QStringLiteral("loadingScreen"));
    // Connected before start(), because a signal emitted while start() runs would otherwise be
    // lost.
    connect(m_flow, &LoadingFlow::changed, this, &LoadingScreen::refresh);
    m_flow->start();
}

LoadingScreen::~LoadingScreen() = default;

void LoadingScreen::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QPixmap bubble = StartSymbols::pixmap(StartSymbols::Kind::chatBubble, kBubbleSize,
                                                QColor::fromRgb(kPrimaryColor), devicePixelRatioF());
    // Centres the bubble in logical pixels: a width of 800 puts its left edge at (800 - 120) / 2 =
    // 340.
    painter.drawPixmap(QPoint((width() - kBubbleSize) / 2, (height() - kBubbleSize) / 2), bubble);
}

void LoadingScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The scrim belongs to no layout of this screen, so it follows the window's size only through
    // this call.
    if (m_scrim) m_scrim->setGeometry(rect());
}

void LoadingScreen::refresh() {
    // Download progress raises the same signal many times, so an existing scrim ends the call and
    // the dialog is built once.
    if (m_flow->step() != LoadingFlow::Step::updateAvailable || m_scrim) return;
    m_scrim = new Scrim(this);
    m_scrim->setGeometry(rect());
    auto *layout = new QVBoxLayout(m_scrim);
    layout->setContentsMargins(kDialogMargin, kDialogMargin, kDialogMargin, kDialogMargin);
    m_dialog = new UpdateDialog(*m_flow, m_typography, m_locale, m_scrim);
    // Centred by stretches, not by alignment, so the dialog's wrapped lines
    // get the height their width needs.
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_dialog);
    row->addStretch();
    layout->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    // A child created after its parent became visible stays hidden until it is shown explicitly.
    m_scrim->show();
}

} // namespace velorin
