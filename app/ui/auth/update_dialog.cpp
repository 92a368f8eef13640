/*
 * Shows the update offer, the running download or its error as three faces of one stack, with the
 * buttons below. The dialog keeps no state of its own about the update: clicks are passed to the
 * loading flow, and each change the flow signals makes refresh() read it again and choose the
 * face, the texts and the button label. The flow is held by reference, so it must outlive the
 * dialog.
 */
#include "ui/auth/update_dialog.h"

#include "l10n/app_strings.h"
#include "l10n/start_screen_texts.h"
#include "ui/auth/loading_flow.h"
#include "ui/theme/widget_colors.h"
#include "ui/auth/start_symbols.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace velorin {

namespace {

// 1024 * 1024, and a double so that the division keeps its fraction.
constexpr double kBytesPerMegabyte = 1048576.0;
constexpr int kLinkSymbolSize = 20;
// Wide enough for the offer's lines to wrap into a few lines each, within the
// widest a dialog may be.
constexpr int kWidth = 480;
static_assert(kWidth <= kDialogMaxWidth);

QLabel *wrapped(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QPushButton *linkButton(StartSymbols::Kind symbol, const QString &label, QWidget *parent) {
    auto *button = new QPushButton(label, parent);
    button->setProperty("variant", QStringLiteral("text"));
    button->setIcon(StartSymbols::pixmap(symbol, kLinkSymbolSize, QColor::fromRgb(kPrimaryColor)));
    button->setIconSize(QSize(kLinkSymbolSize, kLinkSymbolSize));
    // The button stretches over the whole row, which is why its text is aligned left below instead
    // of being centred.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("text-align: left;"));
    return button;
}

} // namespace

// Any progress above 0 wins over the byte count: 0.424 gives "42%", and 0.004 already gives "0%".
// Without progress, 5,767,168 bytes give "5.5 MB", and with no bytes either the bare prefix is
// returned.
QString UpdateDialog::progressLine(const AppLocalizations &strings, double progress, qint64 bytesReceived) {
    const QString prefix = start_texts::kDownloading.in(strings);
    if (progress > 0) return prefix + QLatin1Char(' ') + QString::number(std::lround(progress * 100)) + QLatin1Char('%');
    if (bytesReceived <= 0) return prefix;
    return prefix + QLatin1Char(' ') + QString::number(bytesReceived / kBytesPerMegabyte, 'f', 1) +
           QStringLiteral(" MB");
}

// Builds all three faces up front, so refresh() only has to switch between them and fill in what
// changes. The title, the offer's texts and the link labels are set here once, in the language the
// locale source gives at this moment; the download button's label and the progress line are looked
// up anew at each refresh.
UpdateDialog::UpdateDialog(LoadingFlow &flow, Typography &typography, std::shared_ptr<const LocaleSource> locale,
                           QWidget *parent)
    : QFrame(parent), m_flow(flow), m_locale(std::move(locale)) {
    setObjectName(QStringLiteral("updateDialog"));
    // The id selector keeps the black background and the radius to this frame; a bare rule would
    // be inherited by the child widgets.
    setStyleSheet(QStringLiteral("#updateDialog { background-color: black; border-radius: %1px; }").arg(kDialogRadius));
    setFixedWidth(kWidth);
    const auto strings = m_locale->strings();

    auto *title = new QLabel(start_texts::kUpdateTitle.in(strings), this);
    typography.apply(title, Typography::kTitleLarge);

    m_faces = new QStackedWidget(this);
    m_offer = new QWidget(m_faces);
    auto *offerLayout = new QVBoxLayout(m_offer);
    offerLayout->setContentsMargins(0, 0, 0, 0);
    offerLayout->addWidget(wrapped(start_texts::kUpdateOffer.in(strings), m_offer));
    // Read once, here: the sentence promises a restart where the flow can install and points to
    // the website where it cannot.
    auto *howItGoes = wrapped(flow.canInstall() ? start_texts::kRestartsItself.in(strings)
                                                : start_texts::kDownloadFromWebsite.in(strings),
                              m_offer);
    // A changed copy of the label's own font keeps its family and size.
    QFont italic = howItGoes->font();
    italic.setItalic(true);
    howItGoes->setFont(italic);
    offerLayout->addWidget(howItGoes);
    offerLayout->addWidget(wrapped(start_texts::kUpdateTrouble.in(strings), m_offer));
    auto *guide = linkButton(StartSymbols::Kind::book, start_texts::kGuide.in(strings), m_offer);
    auto *contact = linkButton(StartSymbols::Kind::mail, start_texts::kContactForm.in(strings), m_offer);
    connect(guide, &QPushButton::clicked, this, [this] { m_flow.openGuide(); });
    connect(contact, &QPushButton::clicked, this, [this] { m_flow.openContactForm(); });
    offerLayout->addWidget(guide);
    offerLayout->addWidget(contact);

    m_downloading = new QWidget(m_faces);
    auto *downloadingLayout = new QVBoxLayout(m_downloading);
    downloadingLayout->setContentsMargins(0, 0, 0, 0);
    m_progressLine = new QLabel(m_downloading);
    m_progressLine->setObjectName(QStringLiteral("progressLine"));
    m_progressBar = new QProgressBar(m_downloading);
    // The per cent stands in the line above, so the bar shows none.
    m_progressBar->setTextVisible(false);
    downloadingLayout->addWidget(m_progressLine);
    downloadingLayout->addWidget(m_progressBar);
    downloadingLayout->addStretch();

    m_error = new QWidget(m_faces);
    auto *errorLayout = new QVBoxLayout(m_error);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    // Starts empty; refresh() fills it before it shows this face.
    m_errorText = wrapped(QString(), m_error);
    m_errorText->setObjectName(QStringLiteral("updateError"));
    // Says what the server answered.
    m_errorText->setTextFormat(Qt::PlainText);
    setTextColor(m_errorText, QColor::fromRgb(kErrorColor));
    m_downloadPageLink = new QPushButton(start_texts::kOpenDownloadPage.in(strings), m_error);
    m_downloadPageLink->setProperty("variant", QStringLiteral("text"));
    // Opens the same page as the guide link of the offer.
    connect(m_downloadPageLink, &QPushButton::clicked, this, [this] { m_flow.openGuide(); });
    errorLayout->addWidget(m_errorText);
    errorLayout->addWidget(m_downloadPageLink, 0, Qt::AlignLeft);
    errorLayout->addStretch();
    // The stack shows its first page until told otherwise, so the offer comes first.
    for (QWidget *face : {m_offer, m_downloading, m_error}) m_faces->addWidget(face);

    // The row lies outside the stack because the offer and the error share it.
    m_buttons = new QWidget(this);
    auto *buttonsLayout = new QHBoxLayout(m_buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    auto *later = new QPushButton(start_texts::kLater.in(strings), m_buttons);
    later->setObjectName(QStringLiteral("laterButton"));
    later->setProperty("variant", QStringLiteral("text"));
    // Made without a label, since refresh() picks one of three.
    m_updateButton = new QPushButton(m_buttons);
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    connect(later, &QPushButton::clicked, this, [this] { m_flow.postpone(); });
    // Asks the flow at the time of the click, by the same test that chooses the label in
    // refresh(), so the two agree.
    connect(m_updateButton, &QPushButton::clicked, this, [this] {
        if (m_flow.canInstall()) m_flow.download();
        else m_flow.openGuide();
    });
    buttonsLayout->addStretch();
    buttonsLayout->addWidget(later);
    buttonsLayout->addWidget(m_updateButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(m_faces);
    layout->addWidget(m_buttons);

    // With this dialog as the receiver, Qt drops the connection when the dialog is destroyed, and
    // the flow cannot call into a dead one.
    connect(&m_flow, &LoadingFlow::changed, this, &UpdateDialog::refresh);
    // The first call gives the button its label and picks the face, as the flow may already be
    // downloading or hold an error. It has to come last, because it uses widgets made all through
    // the constructor.
    refresh();
}

// A running download goes before an error, and an error before the offer, so a text left from an
// earlier try cannot cover the progress.
void UpdateDialog::refresh() {
    const auto strings = m_locale->strings();
    if (m_flow.isDownloading()) {
        m_progressLine->setText(progressLine(strings, m_flow.progress(), m_flow.bytesReceived()));
        // Without a fraction the bar runs on its own.
        if (m_flow.progress() > 0) {
            // Thousandths move the bar more smoothly than whole per cents: 0.4567 becomes 456. The
            // range is set each time because the branch below may have changed it.
            m_progressBar->setRange(0, 1000);
            m_progressBar->setValue(static_cast<int>(m_flow.progress() * 1000));
        } else {
            // Equal minimum and maximum put a QProgressBar into its busy state.
            m_progressBar->setRange(0, 0);
        }
        m_faces->setCurrentWidget(m_downloading);
    } else if (m_flow.errorText()) {
        m_errorText->setText(*m_flow.errorText());
        m_downloadPageLink->setVisible(m_flow.showsDownloadPageLink());
        m_faces->setCurrentWidget(m_error);
    } else {
        m_faces->setCurrentWidget(m_offer);
    }
    // Neither postponing nor a second start is offered while a download runs.
    m_buttons->setVisible(!m_flow.isDownloading());
    // The lack of an installer is tested first, so even after an error the button then opens the
    // page instead of offering another try.
    if (!m_flow.canInstall()) m_updateButton->setText(start_texts::kOpenDownloadPage.in(strings));
    else if (m_flow.errorText()) m_updateButton->setText(start_texts::kTryAgain.in(strings));
    else m_updateButton->setText(start_texts::kUpdate.in(strings));
}

} // namespace velorin
