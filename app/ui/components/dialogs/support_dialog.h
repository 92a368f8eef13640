#pragma once

#include "l10n/app_localizations.h"
#include "ui/components/dialogs/alert_dialog.h"

#include <QByteArray>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QPushButton;

namespace velorin {

// Asks for donations through the payment QR code, which the user can also
// save to the picture gallery; "Close" closes.
class SupportDialog : public AlertDialog {
    Q_OBJECT
public:
    static constexpr const char *kQrResource = ":/assets/images/QR.png";
    static constexpr const char *kSavedName = "Velorin_podpora_QR";
    static constexpr int kQrSize = 200;

    // Saves PNG bytes under a name; raises `std::exception` on failure.
    using PictureSaver = std::function<QCoro::Task<void>(QByteArray bytes, QString name)>;

    // `overlays` shows the notices and outlives the dialog; `qrImage` is
    // the picture shown and saved (the program's own is `kQrResource`).
    SupportDialog(QString qrImage, PictureSaver saver, OverlayHost &overlays, Typography &typography,
                  AppLocalizations strings, QWidget *parent = nullptr);

    QPushButton *downloadButton() const { return m_download; }
    QLabel *savingIndicator() const { return m_saving; }
    bool isSaving() const { return m_isSaving; }

Q_SIGNALS:
    // After each save, whether or not it worked.
    void saveFinished();

private:
    // Runs to its end even when the dialog closes; tells the result only
    // while it is still shown.
    static QCoro::Task<void> saveQrToGallery(QPointer<SupportDialog> self, QString qrImage, PictureSaver saver,
                                             QPointer<OverlayHost> overlays, AppLocalizations strings);
    void setSaving(bool saving);
    bool hasPicture() const;

    QString m_qrImage;
    PictureSaver m_saver;
    OverlayHost &m_overlays;
    AppLocalizations m_strings;
    QPushButton *m_download;
    QLabel *m_saving;
    bool m_isSaving = false;
};

} // namespace velorin
