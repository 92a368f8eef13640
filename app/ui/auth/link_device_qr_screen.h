#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace velorin {

class DeviceLinkService;
class DeviceSignIn;
class LinkPairing;
class LocaleSource;
class QrCodeView;
class Typography;

// The first screen of a desktop that is not signed in: a QR code with a
// pairing offer for the phone to scan. Pairing starts when the screen is
// built; the completed link goes to the process's sign-in.
class LinkDeviceQrScreen : public QWidget {
    Q_OBJECT
public:
    LinkDeviceQrScreen(std::unique_ptr<DeviceLinkService> linkService, DeviceSignIn &signIn, Typography &typography,
                       std::shared_ptr<const LocaleSource> locale, QWidget *parent = nullptr);
    ~LinkDeviceQrScreen() override;

    // Why the device was signed out and what stayed, above the instruction;
    // empty hides it.
    void setSignOutNotice(const QString &text);

    const LinkPairing &pairing() const { return *m_pairing; }
    QrCodeView *qrCodeView() const { return m_qrCode; }

private:
    void refresh();

    LinkPairing *m_pairing;
    QStackedWidget *m_views;
    QWidget *m_waiting;
    QWidget *m_signingIn;
    QWidget *m_errorView;
    QLabel *m_errorText;
    QrCodeView *m_qrCode;
    QWidget *m_codeHolder;
    QLabel *m_signOutNotice;
};

} // namespace velorin
