#pragma once

#include "core/crypto/prekey_directory.h"
#include "core/crypto/prekey_publisher.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace velorin::test {

// A prekey server in memory. Devices publish through publishers of their
// own, as over their sockets; the session cipher reads device lists and
// bundles, and each bundle hands out one one-time prekey, oldest first.
// Tests can list a device without prekeys, serve a bundle of their own
// making, or make device lists fail.
class InMemoryPrekeyDirectory : public PrekeyDirectory {
public:
    using Json = nlohmann::ordered_json;

    // One "publish-prekeys" frame as a device sent it.
    struct Publication {
        std::vector<Json> oneTimePrekeys;
        std::optional<Json> signedPrekey;
    };

    // A device's side of the server, as its socket would carry it.
    class Publisher : public PrekeyPublisher {
    public:
        Publisher(std::shared_ptr<InMemoryPrekeyDirectory> directory, QString phone, QString deviceId);

        bool canPublish() const override { return connected; }
        void publishPrekeys(const std::vector<Json> &oneTimePrekeys, const std::optional<Json> &signedPrekey) override;
        void requestPrekeyCount() override { ++countRequests; }

        bool connected = true;
        int countRequests = 0;
        std::vector<Publication> publications;

    private:
        std::shared_ptr<InMemoryPrekeyDirectory> m_directory;
        QString m_phone;
        QString m_deviceId;
    };

    InMemoryPrekeyDirectory();
    ~InMemoryPrekeyDirectory() override;

    // `identityKey` is what the server hands out with this device's bundles.
    static std::shared_ptr<Publisher> publisherFor(std::shared_ptr<InMemoryPrekeyDirectory> directory, QString phone,
                                                   QString deviceId, QString identityKey);

    QCoro::Task<QStringList> devicesOf(QString phone) override;
    QCoro::Task<std::optional<PrekeyBundle>> fetchBundle(QString phone, QString deviceId) override;

    void listDevice(const QString &phone, const QString &deviceId);
    void serveBundle(const QString &phone, const QString &deviceId, PrekeyBundle bundle);
    void removeDevice(const QString &phone, const QString &deviceId);
    int remainingOneTimePrekeys(const QString &phone, const QString &deviceId) const;
    // Ids of the one-time prekeys ever published by the device, in order.
    std::vector<qint64> publishedOneTimeIds(const QString &phone, const QString &deviceId) const;

    bool failDeviceLists = false;
    int deviceListRequests = 0;
    int bundleRequests = 0;

private:
    struct Device;
    Device &device(const QString &phone, const QString &deviceId);
    Device *findDevice(const QString &phone, const QString &deviceId) const;

    std::vector<std::unique_ptr<Device>> m_devices;
};

} // namespace velorin::test
