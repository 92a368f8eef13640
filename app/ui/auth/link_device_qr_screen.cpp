/*
 * Builds a centred column of symbol, title, notice and instruction above a stack of four views,
 * and shows the view that LinkPairing reports. The screen keeps no pairing state of its own: the
 * constructor builds the widgets, connects changed() to refresh() and then starts the pairing, and
 * from there each change comes back through refresh(). The button for a new code acts on the
 * pairing too, not on the views.
 */
#include "ui/auth/link_device_qr_screen.h"

#include "core/crypto/device_link_service.h"
#include "l10n/app_strings.h"
#include "l10n/start_screen_texts.h"
#include "ui/auth/link_pairing.h"
#include "ui/auth/qr_code_view.h"
#include "ui/components/busy_spinner.h"
#include "ui/theme/widget_colors.h"
#include "ui/auth/start_symbols.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kColumnMaxWidth = 420;
constexpr int kSymbolSize = 64;
constexpr int kSpinnerDiameter = 36;
// The white panel of the code; a pairing offer fits with whole pixels per module.
constexpr int kCodeSide = 320;

// Wrapping lets a long translation grow in height instead of widening the column.
QLabel *centredLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QWidget *spinner(QWidget *parent) {
    return new BusySpinner(kSpinnerDiameter, QColor::fromRgba(kLightBlue), parent);
}

} // namespace

// The link service moves into the pairing, which is a child and so ends with the screen. The
// locale is copied, not moved, because the body still reads it. The pairing keeps a reference to
// signIn, which must therefore outlive this screen.
LinkDeviceQrScreen::LinkDeviceQrScreen(std::unique_ptr<DeviceLinkService> linkService, DeviceSignIn &signIn,
                                       Typography &typography, std::shared_ptr<const LocaleSource> locale,
                                       QWidget *parent)
    : QWidget(parent), m_pairing(new LinkPairing(std::move(linkService), signIn, locale, this)) {
    setObjectName(QStringLiteral("linkDeviceQrScreen"));
    fillBackground(this, QColor::fromRgb(kDialogBackground));
    // The fixed texts are read once, so they keep the language the screen was built with.
    const auto strings = locale->strings();

    auto *column = new QWidget(this);
    column->setMaximumWidth(kColumnMaxWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setSpacing(16);
    auto *symbol = new QLabel(column);
    symbol->setPixmap(StartSymbols::pixmap(StartSymbols::Kind::qrCode, kSymbolSize, QColor::fromRgb(kPrimaryColor),
                                           devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    auto *title = centredLabel(start_texts::kLinkTitle.in(strings), column);
    typography.apply(title, Typography::kTitleLarge);
    auto *instruction = centredLabel(start_texts::kLinkInstruction.in(strings), column);
    typography.apply(instruction, Typography::kBodyLarge);
    m_signOutNotice = centredLabel(QString(), column);
    m_signOutNotice->setObjectName(QStringLiteral("signOutNotice"));
    // It may name files left on disk: shown as they are named, and copyable.
    m_signOutNotice->setTextFormat(Qt::PlainText);
    m_signOutNotice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    typography.apply(m_signOutNotice, Typography::kBodyLarge);
    setTextColor(m_signOutNotice, QColor::fromRgb(kErrorColor));
    m_signOutNotice->hide();
    columnLayout->addWidget(symbol);
    columnLayout->addWidget(title);
    columnLayout->addWidget(m_signOutNotice);
    columnLayout->addWidget(instruction);

    m_views = new QStackedWidget(column);
    m_waiting = new QWidget(m_views);
    (new QVBoxLayout(m_waiting))->addWidget(spinner(m_waiting), 0, Qt::AlignHCenter | Qt::AlignTop);
    m_signingIn = new QWidget(m_views);
    auto *signingLayout = new QVBoxLayout(m_signingIn);
    signingLayout->addWidget(spinner(m_signingIn), 0, Qt::AlignHCenter);
    signingLayout->addWidget(centredLabel(start_texts::kSigningIn.in(strings), m_signingIn));
    signingLayout->addStretch();
    m_errorView = new QWidget(m_views);
    auto *errorLayout = new QVBoxLayout(m_errorView);
    m_errorText = centredLabel(QString(), m_errorView);
    m_errorText->setObjectName(QStringLiteral("linkError"));
    setTextColor(m_errorText, QColor::fromRgb(kErrorColor));
    auto *newCode = new QPushButton(start_texts::kNewCode.in(strings), m_errorView);
    newCode->setObjectName(QStringLiteral("newCodeButton"));
    // startPairing() emits changed() before it returns, so the click brings up the waiting view
    // through refresh().
    connect(newCode, &QPushButton::clicked, m_pairing, &LinkPairing::startPairing);
    errorLayout->addWidget(m_errorText);
    errorLayout->addWidget(newCode, 0, Qt::AlignHCenter);
    errorLayout->addStretch();
    // Made without a parent; adding it to the holder's layout below makes the holder its owner.
    m_qrCode = new QrCodeView;
    auto *codeHolder = new QWidget(m_views);
    (new QVBoxLayout(codeHolder))->addWidget(m_qrCode, 0, Qt::AlignHCenter);
    // The code is as high as the stack, 320 px, so the layout's default margins would leave it too
    // little room.
    codeHolder->layout()->setContentsMargins(0, 0, 0, 0);
    m_codeHolder = codeHolder;
    // The first widget added becomes the current one, so the waiting view shows until refresh()
    // picks another.
    for (QWidget *view : {m_waiting, m_signingIn, m_errorView, codeHolder}) m_views->addWidget(view);
    columnLayout->addWidget(m_views);

    // The column takes up to its width and never jumps between views.
    m_views->setFixedHeight(kCodeSide);
    m_qrCode->setFixedSize(kCodeSide, kCodeSide);
    auto *row = new QHBoxLayout;
    row->addStretch();
    // Only the column has a stretch factor, so it grows to its limit of 420 px first; the spacers
    // on both sides share what is left and keep it centred.
    row->addWidget(column, 1);
    row->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(row);
    layout->addStretch();

    // Connected before the start, since startPairing() already emits changed() while it runs. By
    // now the widgets that refresh() touches exist as well.
    connect(m_pairing, &LinkPairing::changed, this, &LinkDeviceQrScreen::refresh);
    m_pairing->startPairing();
}

LinkDeviceQrScreen::~LinkDeviceQrScreen() = default;

void LinkDeviceQrScreen::setSignOutNotice(const QString &text) {
    m_signOutNotice->setText(text);
    // A hidden label takes no place in the layout; an empty visible one would still add its
    // spacing of 16 px between title and instruction.
    m_signOutNotice->setVisible(!text.isEmpty());
}

// Sets the stack from view() alone, so it can run after any change, and running it again in the
// same state shows the same view.
void LinkDeviceQrScreen::refresh() {
    switch (m_pairing->view()) {
    case LinkPairing::View::waiting: m_views->setCurrentWidget(m_waiting); break;
    case LinkPairing::View::signingIn: m_views->setCurrentWidget(m_signingIn); break;
    case LinkPairing::View::error:
        m_errorText->setText(m_pairing->error().value_or(QString()));
        m_views->setCurrentWidget(m_errorView);
        break;
    case LinkPairing::View::qrCode:
        // The payload can be read without a check because view() answers qrCode only while
        // qrData() is set.
        m_qrCode->setText(*m_pairing->qrData());
        m_views->setCurrentWidget(m_codeHolder);
        break;
    }
    // The code stays only while its offer is valid.
    if (m_pairing->view() != LinkPairing::View::qrCode) m_qrCode->setText(QString());
}

} // namespace velorin
