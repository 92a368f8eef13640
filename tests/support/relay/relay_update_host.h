#pragma once

#include "support/relay/relay_http_server.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace velorin::test {

// The update files of the server host, served on a port of its own on
// 127.0.0.1: the version file and the installer, under their paths. Tests
// script the answers: a status in place of either file, statuses for the
// installer's HEAD and GET, an installer sent without its length, a range
// ignored, the installer moved elsewhere, or silence (connections accepted,
// nothing ever answered). Every request is recorded.
class RelayUpdateHost : public QAbstractHttpServer {
    Q_OBJECT
public:
    struct Request {
        QString method;
        QString path;
        QUrlQuery query;
        QByteArray range;
        QByteArray authorization;
    };

    explicit RelayUpdateHost(QObject *parent = nullptr);
    ~RelayUpdateHost() override;

    // On a free port; false when it could not.
    bool listen();
    quint16 port() const;

    // None: the file is missing (404).
    void setVersionFile(std::optional<QByteArray> body) { m_versionFile = std::move(body); }
    void setInstaller(QByteArray bytes) { m_installer = std::move(bytes); }
    // Answered in place of the installer itself, without a body.
    void setInstallerStatuses(std::optional<int> head, std::optional<int> get);
    // The installer goes out without a length, in chunks.
    void setSendInstallerLength(bool send) { m_sendLength = send; }
    void setSilent(bool silent) { m_silent = silent; }
    // Off: a GET of the first byte gets the whole installer, as from a server
    // that ignores ranges.
    void setHonoursRange(bool honours) { m_honoursRange = honours; }
    // On: the installer's path answers with a redirect to `kMovedInstallerPath`,
    // where the installer (and its scripted statuses) is served.
    void setInstallerMoved(bool moved) { m_installerMoved = moved; }
    // An installer sent without its length stops after this many bytes
    // until `releaseInstaller`.
    void setInstallerPause(qint64 afterBytes) { m_pauseAfter = afterBytes; }
    // Set: an installer sent with its length stops halfway and its
    // connection is closed or reset so.
    void setInstallerCut(std::optional<RelayHttpServer::Cut> cut) { m_cut = cut; }
    void releaseInstaller();

    const std::vector<Request> &requests() const { return m_requests; }
    int count(const QString &method, const QString &path) const;

    static const QString kVersionPath;
    static const QString kInstallerPath;
    static const QString kMovedInstallerPath;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void answerInstaller(const Request &request, QTcpSocket *socket);
    static void writeChunk(QTcpSocket *socket, const QByteArray &bytes);
    static void respond(QTcpSocket *socket, int status, const QByteArray &body, const QByteArray &extraHeaders,
                        bool withBody = true);

    QTcpServer *m_tcp;
    std::optional<QByteArray> m_versionFile;
    QByteArray m_installer;
    std::optional<int> m_headStatus;
    std::optional<int> m_getStatus;
    bool m_sendLength = true;
    bool m_silent = false;
    bool m_honoursRange = true;
    bool m_installerMoved = false;
    std::optional<RelayHttpServer::Cut> m_cut;
    qint64 m_pauseAfter = -1;
    QPointer<QTcpSocket> m_paused;
    std::vector<Request> m_requests;
};

} // namespace velorin::test
