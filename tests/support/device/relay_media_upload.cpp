/*
 * Makes a function that uploads sealed bytes to the relay on the loopback interface and waits for
 * the answer, throwing when there is no token or the temporary file cannot be written.
 */
#include "support/device/relay_media_upload.h"

#include "core/config/server_endpoint.h"
#include "core/utils/http_client.h"
#include "data/services/media_uploader.h"
#include "support/device/simulated_device.h"
#include "support/wait_for.h"

#include <QDir>
#include <QTemporaryFile>

#include <stdexcept>

namespace velorin::test {

std::function<QString(const QString &name, const QByteArray &sealed)> uploadToRelay(SimulatedDevice &device,
                                                                                    quint16 port, QString workDir) {
    // The device is held by reference and has to outlive the returned function; the port and the
    // folder are copied.
    return [&device, port, workDir](const QString &name, const QByteArray &sealed) {
        // Looked up at each upload, and the last frame wins, so a token issued later replaces an
        // earlier one.
        const auto tokens = device.client().framesOfType(QStringLiteral("device-token"));
        if (tokens.empty()) throw std::runtime_error("the relay issued the device no token");
        const QString token = QString::fromStdString(tokens.back().value("token", std::string()));
        QTemporaryFile file(QDir(workDir).filePath(QStringLiteral("upload-XXXXXX")));
        // The form names the file by its path, so the bytes must have left the write buffer before
        // the upload reads it.
        if (!file.open() || file.write(sealed) != sealed.size() || !file.flush())
            throw std::runtime_error("the attachment cannot be written to a temporary file");
        HttpClient http(MediaUploader::defaultLimits());
        const HttpClient::Headers headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
        HttpClient::FormUpload form{QStringLiteral("image"), name, file.fileName(), {}};
        const QUrl url = ServerEndpoint::loopback(port).restUrl(QStringLiteral("/api/upload"));
        const auto answer = test::waitFor(http.postForm(url, headers, form));
        // The relay answers the address as text.
        return QString::fromUtf8(answer.body).trimmed().remove(QLatin1Char('"'));
    };
}

} // namespace velorin::test
