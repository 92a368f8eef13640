/*
 * Shows a payment QR code and saves its file through a function supplied by the caller. A click on
 * the download button switches the dialog to its saving state and starts saveQrToGallery(), a
 * static coroutine that works on copies and reaches the dialog only through a QPointer. When the
 * save ends it shows a notice, switches the state back and emits saveFinished(), provided the
 * dialog is still visible. m_isSaving keeps two saves from running at once.
 */
#include "ui/components/dialogs/support_dialog.h"

#include "core/utils/async.h"
#include "ui/auth/start_symbols.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace velorin {

namespace {
constexpr const char *kTag = "[Velorin support]";
constexpr double kBodyPx = 13;
constexpr int kFallbackIcon = 120;
constexpr int kIconPx = 24;
} // namespace

SupportDialog::SupportDialog(QString qrImage, PictureSaver saver, OverlayHost &overlays, Typography &typography,
                             AppLocalizations strings, QWidget *parent)
    : AlertDialog(strings.tr2(QStringLiteral("Support development"), QStringLiteral("Podpořte vývoj")), typography,
                  parent),
      m_qrImage(std::move(qrImage)), m_saver(std::move(saver)), m_overlays(overlays), m_strings(strings) {
    setMinimumWidth(380);
    auto *qr = new QLabel(this);
    qr->setObjectName(QStringLiteral("supportQr"));
    qr->setFixedSize(kQrSize, kQrSize);
    qr->setAlignment(Qt::AlignCenter);
    // The fallback symbol below is drawn in black and needs a light ground; a picture that is not
    // square also gets white bars.
    qr->setStyleSheet(QStringLiteral("background: white"));
    // The pixmap is null when the file is missing or cannot be decoded, and the symbol takes its
    // place. Otherwise the picture is fitted into the square with its proportions kept: 400 by 300
    // pixels become 200 by 150, centred by the label's alignment.
    const QPixmap image(m_qrImage);
    if (!image.isNull())
        qr->setPixmap(image.scaled(kQrSize, kQrSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        qr->setPixmap(StartSymbols::pixmap(StartSymbols::Kind::qrCode, kFallbackIcon, Qt::black, devicePixelRatioF()));
    content()->addWidget(qr, 0, Qt::AlignHCenter);

    m_download = new QPushButton(this);
    m_download->setObjectName(QStringLiteral("downloadQr"));
    m_download->setProperty("variant", QStringLiteral("text"));
    m_download->setIcon(MaterialIcons::icon("download", kIconPx, Qt::white));
    m_download->setIconSize(QSize(kIconPx, kIconPx));
    m_download->setToolTip(strings.tr2(QStringLiteral("Download the QR code"), QStringLiteral("Stáhnout QR kód")));
    m_download->setCursor(Qt::PointingHandCursor);
    content()->addWidget(m_download, 0, Qt::AlignHCenter);
    // Without the picture there is nothing to save: no button that always fails.
    m_download->setVisible(hasPicture());
    // Takes the place of the button during a save; setSaving() swaps the two.
    m_saving = new QLabel(this);
    m_saving->setObjectName(QStringLiteral("savingQr"));
    MaterialIcons::showIn(*m_saving, "hourglass_top", kIconPx, Qt::white);
    m_saving->hide();
    content()->addWidget(m_saving, 0, Qt::AlignHCenter);
    connect(m_download, &QPushButton::clicked, this, [this] {
        // Covers a click that arrives while a save is still pending, which would otherwise store
        // the picture twice.
        if (m_isSaving) return;
        setSaving(true);
        QPointer<SupportDialog> self(this);
        QPointer<OverlayHost> overlays(&m_overlays);
        // The path, the saver and the strings are passed by value and the two objects as
        // QPointers, so the running save holds no plain reference into a dialog that may be
        // destroyed meanwhile.
        detach(saveQrToGallery(self, m_qrImage, m_saver, overlays, m_strings), kTag);
    });

    auto *plea = addText(
        strings.tr2(QStringLiteral("The app is funded by donations. If you like it and want to support its further "
                                   "development, you can send a small contribution through a QR payment. Thank you!"),
                    QStringLiteral("Aplikace je dotována z darů. Pokud se vám aplikace líbí a chcete podpořit její "
                                   "další vývoj, můžete poslat malý příspěvek prostřednictvím QR platby. Děkuji!")),
        kBodyPx, 0.7);
    plea->setAlignment(Qt::AlignCenter);
    auto *amount = addText(strings.tr2(QStringLiteral("The QR code has 0 CZK set, the amount is entirely up to you."),
                                       QStringLiteral("V QR kódu je nastavených 0 Kč, příspěvek může být libovolný.")),
                           kBodyPx, 0.7);
    amount->setAlignment(Qt::AlignCenter);
    auto *close = addFilledButton(strings.tr2(QStringLiteral("Close"), QStringLiteral("Zavřít")), kPrimaryColor);
    connect(close, &QPushButton::clicked, this, &AlertDialog::dismiss);
}

// Looks at the disk on each call and tests only that the file exists, not that it can be decoded.
bool SupportDialog::hasPicture() const {
    return QFile::exists(m_qrImage);
}

void SupportDialog::setSaving(bool saving) {
    m_isSaving = saving;
    // The file is checked again here, so the button does not come back after a save if the picture
    // has disappeared.
    m_download->setVisible(!saving && hasPicture());
    m_saving->setVisible(saving);
}

QCoro::Task<void> SupportDialog::saveQrToGallery(QPointer<SupportDialog> self, QString qrImage, PictureSaver saver,
                                                 QPointer<OverlayHost> overlays, AppLocalizations strings) {
    QString notice;
    try {
        QFile asset(qrImage);
        // Throwing sends an unreadable file down the same path as a failing saver, so both end in
        // one notice with the reason appended.
        if (!asset.open(QIODevice::ReadOnly)) throw std::runtime_error(asset.errorString().toStdString());
        // The file's bytes are handed over unchanged, not the scaled pixmap on screen.
        const QByteArray bytes = asset.readAll();
        const QString name = QString::fromLatin1(kSavedName);
        co_await saver(bytes, name);
        notice = strings.tr2(QStringLiteral("QR code saved to the gallery."), QStringLiteral("QR kód uložen do galerie."));
    } catch (const std::exception &error) {
        notice = strings.tr2(QStringLiteral("Could not save the QR code: "),
                             QStringLiteral("Nepodařilo se uložit QR kód: ")) +
                 QString::fromUtf8(error.what());
    }
    // The save itself is complete at this point. If the dialog was destroyed or hidden during the
    // wait, neither the notice nor saveFinished() follows.
    if (!self || !self->isVisible()) co_return;
    if (overlays) {
        Snackbar snackbar;
        snackbar.text = notice;
        overlays->showSnackbar(snackbar);
    }
    // The state is reset before the signal, so a listener already finds isSaving() false.
    self->setSaving(false);
    Q_EMIT self->saveFinished();
}

} // namespace velorin
