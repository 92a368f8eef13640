/*
 * Shows a PDF file under a title bar with a back button. The constructor does all the work: it
 * builds the bar, asks the media module for a page view, and opens the file in it. The module or
 * its view may be absent; a black page then takes the view's place, so the layout and the error
 * label work the same either way. A failed opening leaves the screen up with a message over the
 * page area.
 */
#include "ui/chat/viewers/pdf_viewer_screen.h"

#include "l10n/viewer_texts.h"
#include "ui/chat/media/media_module.h"
#include "ui/chat/media/media_module_loader.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_tool_button.h"
#include "ui/components/navigator.h"
#include "ui/theme/shown_text.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QAbstractScrollArea>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin file]";
constexpr int kBarHeight = 56;
constexpr int kIconSize = 24;
constexpr double kTitleSize = 18;

// A plain widget paints no background of its own, so filling is turned on and the window colour
// set to black.
QWidget *blackPage(QWidget *parent) {
    auto *page = new QWidget(parent);
    page->setAutoFillBackground(true);
    QPalette black = page->palette();
    black.setColor(QPalette::Window, Qt::black);
    page->setPalette(black);
    return page;
}

} // namespace

PdfViewerScreen::PdfViewerScreen(QString filePath, QString fileName, Typography &typography, AppLocalizations strings,
                                 QWidget *parent)
    : QWidget(parent), m_fileName(fileName.isEmpty() ? viewer_texts::kFile.in(strings) : std::move(fileName)),
      m_title(new ElidedLabel(QString())), m_error(new QLabel) {
    setObjectName(QStringLiteral("pdfViewerScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pdfTitleBar"));
    bar->setFixedHeight(kBarHeight);
    bar->setAttribute(Qt::WA_StyledBackground);
    // The selector names the bar, so the button and the title inside it do not take on the fill.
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
    m_title->setFullText(shown_text::fileName(m_fileName));
    typography.apply(m_title, kTitleSize);
    row->addWidget(m_title, 1);
    column->addWidget(bar);

    MediaModule *module = MediaModuleLoader::module();
    // m_pages stays null without a module, and may be null with one; each use below checks it.
    if (module) m_pages = module->createPdfPages(this);
    if (m_pages) m_pages->setTooLargeText(viewer_texts::kPdfPageTooLarge.in(strings));
    m_pageArea = m_pages ? m_pages->view() : blackPage(this);
    m_pageArea->setObjectName(QStringLiteral("pdfView"));
    column->addWidget(m_pageArea, 1);

    // The label lies over the page area as its child and outside any layout, so resizeEvent has to
    // place it.
    m_error->setParent(m_pageArea);
    m_error->setObjectName(QStringLiteral("pdfError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    setTextColor(m_error, QColor::fromRgba(kMutedText));
    m_error->hide();

    // Without a page view the file is not touched and the result counts as unreadable.
    const PdfPages::Opened opened = m_pages ? m_pages->open(filePath) : PdfPages::Opened::unreadable;
    if (opened != PdfPages::Opened::ok) {
        // The missing view is tested first, because it also comes out as unreadable and would
        // otherwise be blamed on the file.
        const TextPair &text = !m_pages ? viewer_texts::kPdfViewerMissing
                               : opened == PdfPages::Opened::needsPassword ? viewer_texts::kPdfNeedsPassword
                                                                           : viewer_texts::kPdfCannotOpen;
        // Logs only the kind of failure, leaving out the file's name and path.
        if (m_pages)
            qDebug().noquote() << kTag << "PDF could not be opened:"
                               << (opened == PdfPages::Opened::needsPassword ? "it needs a password" : "unreadable");
        m_error->setText(text.in(strings));
        m_error->show();
    }
}

PdfViewerScreen::~PdfViewerScreen() = default;

QString PdfViewerScreen::shownTitle() const {
    return m_title->text();
}

// isHidden tells whether the label was hidden explicitly, so a message is reported even before the
// screen itself is shown.
QString PdfViewerScreen::errorText() const {
    return m_error->isHidden() ? QString() : m_error->text();
}

// A handler set in onBack replaces the default, which is to remove this page from the navigator
// around it. With neither, nothing happens.
void PdfViewerScreen::back() {
    if (onBack) {
        onBack();
        return;
    }
    if (Navigator *navigator = Navigator::of(this)) navigator->removePage(this);
}

void PdfViewerScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Keeps 24 pixels free on each side, so a page area 400 wide leaves the wrapped message 352.
    m_error->setGeometry(m_pageArea->rect().adjusted(24, 0, -24, 0));
}

} // namespace velorin
