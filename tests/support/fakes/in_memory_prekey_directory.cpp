/*
 * Keeps one record per pair of phone and device id. Publishers add keys to a record, and bundle
 * requests read it and use up its one-time prekeys. Both sides look the record up afresh on each
 * call, and the publishing side creates it when it is absent, while lookups for bundles and counts
 * do not.
 */
#include "support/fakes/in_memory_prekey_directory.h"

#include <deque>
#include <stdexcept>

namespace velorin::test {

struct InMemoryPrekeyDirectory::Device {
    QString phone;
    QString deviceId;
    QString identityKey;
    std::optional<Json> signedPrekey;
    std::deque<Json> oneTimePrekeys;
    // Only grows, so it still names the prekeys that fetchBundle has already taken off the queue.
    std::vector<qint64> publishedOneTimeIds;
    std::optional<PrekeyBundle> servedBundle;
};

InMemoryPrekeyDirectory::Publisher::Publisher(std::shared_ptr<InMemoryPrekeyDirectory> directory, QString phone,
                                              QString deviceId)
    : m_directory(std::move(directory)), m_phone(std::move(phone)), m_deviceId(std::move(deviceId)) {}

void InMemoryPrekeyDirectory::Publisher::publishPrekeys(const std::vector<Json> &oneTimePrekeys,
                                                        const std::optional<Json> &signedPrekey) {
    publications.push_back({oneTimePrekeys, signedPrekey});
    auto &device = m_directory->device(m_phone, m_deviceId);
    // A frame without a signed prekey leaves the earlier one in place, while one-time prekeys are
    // added behind those still queued.
    if (signedPrekey) device.signedPrekey = *signedPrekey;
    for (const auto &oneTime : oneTimePrekeys) {
        device.oneTimePrekeys.push_back(oneTime);
        device.publishedOneTimeIds.push_back(oneTime.at("keyId").get<qint64>());
    }
}

InMemoryPrekeyDirectory::InMemoryPrekeyDirectory() = default;
InMemoryPrekeyDirectory::~InMemoryPrekeyDirectory() = default;

std::shared_ptr<InMemoryPrekeyDirectory::Publisher> InMemoryPrekeyDirectory::publisherFor(
    std::shared_ptr<InMemoryPrekeyDirectory> directory, QString phone, QString deviceId, QString identityKey) {
    // Has to come before the next line, which moves the directory away. It also creates the
    // record, so the device shows up in devicesOf before it has published anything.
    directory->device(phone, deviceId).identityKey = std::move(identityKey);
    return std::make_shared<Publisher>(std::move(directory), std::move(phone), std::move(deviceId));
}

QCoro::Task<QStringList> InMemoryPrekeyDirectory::devicesOf(QString phone) {
    ++deviceListRequests;
    // Counted first, so failed requests are included. The throw happens inside the coroutine and
    // reaches the caller when the task is awaited.
    if (failDeviceLists) throw std::runtime_error("device list unavailable");
    QStringList ids;
    for (const auto &device : m_devices)
        if (device->phone == phone) ids.append(device->deviceId);
    co_return ids;
}

QCoro::Task<std::optional<PrekeyBundle>> InMemoryPrekeyDirectory::fetchBundle(QString phone, QString deviceId) {
    ++bundleRequests;
    Device *found = findDevice(phone, deviceId);
    if (!found) co_return std::nullopt;
    // A copy: the task's promise would move out of a member handed to co_return.
    if (found->servedBundle) {
        // A bundle set by the test wins over published keys and stays in place: each request gets
        // it again and no one-time prekey is used up.
        std::optional<PrekeyBundle> served = found->servedBundle;
        co_return served;
    }
    // A device that is listed but has no signed prekey gets the same answer as an unknown one.
    if (!found->signedPrekey) co_return std::nullopt;
    PrekeyBundle bundle;
    bundle.identityKey = found->identityKey;
    bundle.signedPrekeyId = found->signedPrekey->at("keyId").get<qint64>();
    bundle.signedPrekey = QString::fromStdString(found->signedPrekey->at("publicKey").get<std::string>());
    bundle.signedPrekeySignature = QString::fromStdString(found->signedPrekey->at("signature").get<std::string>());
    if (!found->oneTimePrekeys.empty()) {
        // Copied because pop_front destroys the queued element. With ids 1 and 2 published, the
        // first bundle carries 1, the second 2, and the third goes out without a one-time prekey.
        const Json oneTime = found->oneTimePrekeys.front();
        found->oneTimePrekeys.pop_front();
        bundle.oneTimePrekeyId = oneTime.at("keyId").get<qint64>();
        bundle.oneTimePrekey = QString::fromStdString(oneTime.at("publicKey").get<std::string>());
    }
    co_return bundle;
}

void InMemoryPrekeyDirectory::listDevice(const QString &phone, const QString &deviceId) {
    // Called for its side effect of creating the record when there is none; an existing one is
    // left as it is.
    device(phone, deviceId);
}

void InMemoryPrekeyDirectory::serveBundle(const QString &phone, const QString &deviceId, PrekeyBundle bundle) {
    device(phone, deviceId).servedBundle = std::move(bundle);
}

void InMemoryPrekeyDirectory::removeDevice(const QString &phone, const QString &deviceId) {
    // Queued keys and the identity key go with the record. If the device's publisher publishes
    // again, device() starts a new record with an empty identity key.
    std::erase_if(m_devices, [&](const auto &d) { return d->phone == phone && d->deviceId == deviceId; });
}

int InMemoryPrekeyDirectory::remainingOneTimePrekeys(const QString &phone, const QString &deviceId) const {
    const Device *found = findDevice(phone, deviceId);
    // Zero can mean an unknown device as well as a used-up queue.
    return found ? static_cast<int>(found->oneTimePrekeys.size()) : 0;
}

std::vector<qint64> InMemoryPrekeyDirectory::publishedOneTimeIds(const QString &phone, const QString &deviceId) const {
    const Device *found = findDevice(phone, deviceId);
    return found ? found->publishedOneTimeIds : std::vector<qint64>{};
}

InMemoryPrekeyDirectory::Device &InMemoryPrekeyDirectory::device(const QString &phone, const QString &deviceId) {
    if (Device *found = findDevice(phone, deviceId)) return *found;
    // Each record has its own allocation, so references to it stay valid when the vector grows.
    m_devices.push_back(std::make_unique<Device>());
    m_devices.back()->phone = phone;
    m_devices.back()->deviceId = deviceId;
    return *m_devices.back();
}

InMemoryPrekeyDirectory::Device *InMemoryPrekeyDirectory::findDevice(const QString &phone,
                                                                     const QString &deviceId) const {
    for (const auto &d : m_devices)
        if (d->phone == phone && d->deviceId == deviceId) return d.get();
    return nullptr;
}

} // namespace velorin::test
