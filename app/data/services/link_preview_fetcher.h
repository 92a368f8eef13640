#pragma once

#include "core/utils/clock.h"
#include "core/utils/paths.h"
#include "core/utils/app_exception.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

// What a page says of itself for a preview card.
struct LinkPreview {
    QString title;
    QString description;
    // Absolute; empty without one.
    QString imageUrl;
    friend bool operator==(const LinkPreview &, const LinkPreview &) = default;
};

// A fetch of a link that was not made: the address is not public, the
// scheme is not http(s), too many redirects, the time ran out, or the
// server failed.
class LinkFetchException : public AppException {
public:
    using AppException::AppException;
};

// How much a fetch of someone else's link may take, and how long its
// preview is kept.
struct LinkFetchLimits {
    std::chrono::milliseconds total{10'000};
    qint64 maxBytes = 1024 * 1024;
    int maxRedirects = 3;
    qint64 keptMs = 7LL * 24 * 60 * 60 * 1000;
};

// Previews of the links in messages: the page's og:title, og:description
// and og:image (its <title> when it has no og:title), kept on disk for 7
// days. Links come from other people, so a fetch goes only to http and https
// addresses whose host resolves to public addresses alone, checked again on
// each of at most 3 redirects, and the request goes to the very addresses
// that were checked, one after another until one answers: a name that
// answers otherwise when asked again cannot turn it to this machine or the
// local network. It reads at most 1 MB within
// 10 s, sends no cookies and keeps none. Pictures of previews are fetched
// under the same rules.
class LinkPreviewFetcher : public QObject {
    Q_OBJECT
public:
    using Limits = LinkFetchLimits;

    // One answer: its status, the redirect target (a 3xx with a Location)
    // and at most `maxBytes` of the body.
    struct Answer {
        int status = 0;
        QUrl location;
        QByteArray body;
    };
    using Resolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;
    // Asks for `url` at `address`, still naming the URL's host to the server
    // and, over TLS, verifying the certificate for it; a null address
    // reaches the host by its name. Raises `LinkFetchException`; stops at
    // the time limit.
    using Transport = std::function<QCoro::Task<Answer>(QUrl url, QHostAddress address,
                                                        std::chrono::milliseconds limit, qint64 maxBytes)>;

    enum class State { unknown, loading, ready, failed };

    // `trustedOrigin`: the one address besides public ones that may be
    // fetched (the test relay of a development build); none in a packaged
    // program. Without a resolver or transport the system's are used.
    LinkPreviewFetcher(Paths paths, std::optional<QUrl> trustedOrigin, Limits limits = {}, Resolver resolver = {},
                       Transport transport = {}, std::shared_ptr<const Clock> clock = Clock::system(),
                       QObject *parent = nullptr);
    ~LinkPreviewFetcher() override;

    // The preview of a page from its HTML; relative pictures are made
    // absolute against `page`.
    static std::optional<LinkPreview> parse(const QByteArray &html, const QUrl &page);

    State state(const QString &url) const;
    std::optional<LinkPreview> preview(const QString &url) const;
    // Shows a stored preview, fetches nothing (a link someone else sent,
    // not tapped yet).
    void recall(const QString &url);
    // A stored preview, else the page is fetched.
    void fetch(const QString &url);

    // The body at an address under the rules above; raises `LinkFetchException`.
    QCoro::Task<QByteArray> fetchBytes(QUrl url);

    // The transport over the system's network.
    static Transport networkTransport();

Q_SIGNALS:
    // A preview arrived or failed.
    void changed();

private:
    QCoro::Task<void> run(QString url, bool network);
    QCoro::Task<Answer> guardedGet(QUrl url);
    // Where an address may be fetched, in the resolver's order: none for an
    // address that may not be; one null address for the trusted origin,
    // reached by its name.
    QCoro::Task<std::optional<QList<QHostAddress>>> checkedAddresses(QUrl url);
    // The answer of the first of `addresses` that gives one in the time left
    // since `started`; raises the last failure when none does.
    QCoro::Task<Answer> askEach(QUrl url, QList<QHostAddress> addresses, std::chrono::steady_clock::time_point started);
    QString storeFile(const QString &url) const;

    Paths m_paths;
    std::optional<QUrl> m_trustedOrigin;
    Limits m_limits;
    Resolver m_resolver;
    Transport m_transport;
    std::shared_ptr<const Clock> m_clock;
    QHash<QString, State> m_states;
    QHash<QString, LinkPreview> m_previews;
    // Looked for on disk without being found: a fetch may still run.
    QHash<QString, bool> m_recalled;
};

} // namespace velorin
