#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace velorin {

class DeviceLinkService;
class DeviceSignIn;
class LocaleSource;

// What the device-link screen shows, without pixels: one of waiting for the
// offer, the QR payload, an error with the button for a new code, or signing
// in. It owns the link attempt, which ends with it; the sign-in it hands a
// completed link to belongs to the process.
class LinkPairing : public QObject {
    Q_OBJECT
public:
    enum class View { waiting, qrCode, error, signingIn };

    LinkPairing(std::unique_ptr<DeviceLinkService> linkService, DeviceSignIn &signIn,
                std::shared_ptr<const LocaleSource> locale, QObject *parent = nullptr);
    ~LinkPairing() override;

    // Abandons any offer and asks for a new one; the view waits meanwhile.
    void startPairing();

    View view() const;
    const std::optional<QString> &qrData() const { return m_qrData; }
    const std::optional<QString> &error() const { return m_error; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> pair();
    void showError(QString text);

    std::unique_ptr<DeviceLinkService> m_linkService;
    DeviceSignIn &m_signIn;
    std::shared_ptr<const LocaleSource> m_locale;
    std::optional<QString> m_qrData;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
};

} // namespace velorin
