#include "ui/chat/viewers/pdf_viewer_screen.h"

#include "l10n/viewer_texts.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_tool_button.h"
#include "ui/components/navigator.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QToolButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin file]";
constexpr int kBarHeight = 56;
constexpr int kIconSize = 24;
constexpr double kTitleSize = 18;
constexpr int kPageSpacing = 8;

} // namespace

PdfViewerScreen::PdfViewerScreen(QString filePath, QString fileName, Typography &typography, AppLocalizations strings,
                                 QWidget *parent)
    : QWidget(parent), m_fileName(fileName.isEmpty() ? viewer_texts::kFile.in(strings) : std::move(fileName)),
      m_title(new ElidedLabel(QString())), m_error(new QLabel), m_document(new QPdfDocument(this)), m_view(new QPdfView) {
    setObjectName(QStringLiteral("pdfViewerScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pdfTitleBar"));
    bar->setFixedHeight(kBarHeight);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#pdfTitleBar { background: %1; }").arg(cssColor(kPanelFill)));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 16, 0);
    auto *back = iconToolButton("arrow_back", kIconSize, Qt::white, bar);
    back->setObjectName(QStringLiteral("pdfBack"));
    back->setToolTip(viewer_texts::kBack.in(strings));
    connect(back, &QToolButton::clicked, this, &PdfViewerScreen::back);
    row->addWidget(back);
    m_title->setParent(bar);
    m_title->setObjectName(QStringLiteral("pdfTitle"));
    setTextColor(m_title, Qt::white);
    m_title->setToolTip(m_fileName);
    m_title->setFullText(m_fileName);
    typography.apply(m_title, kTitleSize);
    row->addWidget(m_title, 1);
    column->addWidget(bar);

    m_view->setParent(this);
    m_view->setObjectName(QStringLiteral("pdfView"));
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_view->setPageSpacing(kPageSpacing);
    m_view->setFrameShape(QFrame::NoFrame);
    QPalette black = m_view->palette();
    black.setColor(QPalette::Dark, Qt::black);
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::Base, Qt::black);
    m_view->setPalette(black);
    m_view->viewport()->setAutoFillBackground(true);
    m_view->viewport()->setPalette(black);
    column->addWidget(m_view, 1);

    m_error->setParent(m_view);
    m_error->setObjectName(QStringLiteral("pdfError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    setTextColor(m_error, QColor::fromRgba(kMutedText));
    m_error->hide();

    const QPdfDocument::Error error = m_document->load(filePath);
    if (error == QPdfDocument::Error::None) {
        m_view->setDocument(m_document);
        m_view->pageNavigator()->jump(0, QPointF());
    } else {
        qDebug().noquote() << kTag << "PDF could not be opened, error" << int(error);
        const TextPair &text = error == QPdfDocument::Error::IncorrectPassword ? viewer_texts::kPdfNeedsPassword
                                                                                : viewer_texts::kPdfCannotOpen;
        m_error->setText(text.in(strings));
        m_error->show();
    }
}

PdfViewerScreen::~PdfViewerScreen() = default;

QString PdfViewerScreen::shownTitle() const {
    return m_title->text();
}

QString PdfViewerScreen::errorText() const {
    return m_error->isHidden() ? QString() : m_error->text();
}

void PdfViewerScreen::back() {
    if (onBack) {
        onBack();
        return;
    }
    if (Navigator *navigator = Navigator::of(this)) navigator->removePage(this);
}

void PdfViewerScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_error->setGeometry(m_view->rect().adjusted(24, 0, -24, 0));
}

} // namespace velorin
