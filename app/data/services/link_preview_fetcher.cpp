/*
 * Turns a link into a title, a description and a picture address, taken from a stored file or from
 * the page itself. Both recall and fetch mark the URL as loading and start run, which reads the
 * file in the background and, for fetch alone, goes on to guardedGet, parse and a new file. On the
 * way, guardedGet has the addresses of every hop checked before askEach hands them to the
 * transport. Outcomes land in the state and preview maps, and changed() tells listeners to look
 * again. Coroutines that use members after a wait hold a QPointer and stop once the object is
 * gone.
 */
#include "data/services/link_preview_fetcher.h"

#include "core/utils/async.h"
#include "core/utils/async_event.h"
#include "core/utils/public_address.h"
#include "core/utils/reply_completeness.h"
#include "core/utils/run_in_background.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin link]";

// A host as the log may show it: no path, query or user part.
QString shownHost(const QUrl &url) {
    return url.host();
}

// QUrl keeps the scheme in lower case, so a plain comparison is enough.
bool isWebScheme(const QUrl &url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// A missing port counts as the scheme's default: an https URL without a port and one with 443 are
// the same origin, while http and https differ.
bool sameOrigin(const QUrl &a, const QUrl &b) {
    const auto port = [](const QUrl &url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

// Turns the lookup's callback into something to await. A failed lookup gives an empty list, not an
// exception.
QCoro::Task<QList<QHostAddress>> systemResolve(QString host) {
    // Shared with the callback, so both stay valid if it runs after this coroutine is gone.
    auto done = std::make_shared<AsyncEvent>();
    auto addresses = std::make_shared<QList<QHostAddress>>();
    QHostInfo::lookupHost(host, qApp, [done, addresses](const QHostInfo &info) {
        if (info.error() == QHostInfo::NoError) *addresses = info.addresses();
        done->set();
    });
    co_await done->wait();
    auto result = *addresses;
    co_return result;
}

// The Host header of a URL whose host is a name: the name, and the port when the URL gives one.
QByteArray hostHeader(const QUrl &url) {
    // The encoded form gives an international name in ASCII, as a header needs it.
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (url.port() != -1) host += ':' + QByteArray::number(url.port());
    return host;
}

// Makes one request and gives back the status, the redirect target and at most `maxBytes` of the
// body. Throws LinkFetchException when the limit passes, when no HTTP status arrives, or when the
// body is incomplete. A null address, which checkedAddresses gives for the trusted origin, leaves
// the connection to the URL's own host.
QCoro::Task<LinkPreviewFetcher::Answer> networkGet(std::shared_ptr<QNetworkAccessManager> network, QUrl url,
                                                   QHostAddress address, std::chrono::milliseconds limit,
                                                   qint64 maxBytes) {
    QUrl connected = url;
    QNetworkRequest request;
    if (!address.isNull()) {
        // The connection goes to the address that was checked, never to a
        // second answer for the name; the server still hears the name, and
        // the certificate must still be the name's.
        connected.setHost(address.toString());
        if (QHostAddress(url.host()).isNull()) {
            request.setRawHeader("Host", hostHeader(url));
            request.setPeerVerifyName(url.host());
        }
    }
    request.setUrl(connected);
    // HTTP/2 would name the connected address to the server instead of the host.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Redirects come back to guardedGet, which checks the new host first; followed here, they
    // would connect to an address nobody checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Pages of other people's links neither receive nor set cookies.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QPointer<QNetworkReply> reply = network->get(request);
    auto done = std::make_shared<AsyncEvent>();
    auto body = std::make_shared<QByteArray>();
    auto cut = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, cut, maxBytes] {
        // Reads no more than the room left: with a bound of 1000 bytes and 900 held, at most 100.
        body->append(reply->read(std::max<qint64>(0, maxBytes - body->size())));
        if (body->size() >= maxBytes) {
            // Enough for the page's head: the rest is not read.
            *cut = true;
            // The flag must be set before this: abort() emits finished and leaves an error on the
            // reply, and the flag tells the code below that the stop was deliberate.
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [done] { done->set(); });
    // The limit spans the whole exchange up to finished, so a server that sends slowly but
    // steadily runs into it too.
    const bool finished = co_await done->wait(limit);
    if (!reply) throw LinkFetchException(QStringLiteral("the request went away"));
    // Deletion waits for the event loop, and nothing below suspends, so the reply stays readable
    // to the end of this coroutine.
    reply->deleteLater();
    if (!finished) {
        reply->abort();
        throw LinkFetchException(QStringLiteral("no answer in time"));
    }
    LinkPreviewFetcher::Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt also reports an error for statuses such as 404. Those pass through with their status for
    // guardedGet to judge; without a status there was no HTTP answer at all.
    if (reply->error() != QNetworkReply::NoError && !*cut && answer.status == 0)
        throw LinkFetchException(reply->errorString());
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // Resolved against the original URL, not the connected one, so a relative target keeps the
    // host's name instead of the bare address.
    if (target.isValid() && !target.isEmpty()) answer.location = url.resolved(target);
    if (!*cut) {
        // Takes what is still buffered and was not read by the readyRead handler.
        body->append(reply->read(std::max<qint64>(0, maxBytes - body->size())));
        // A page or picture cut short by the server is none; one cut here at the bound is its head.
        if (body->size() < maxBytes)
            if (const auto fault = whyIncomplete(*reply, body->size())) throw LinkFetchException(*fault);
    }
    answer.body = *body;
    co_return answer;
}

// Scans the text once, so an ampersand that comes out of one entity does not start another. Named
// entities outside the list stay as written.
QString decodeEntities(QString text) {
    static const QRegularExpression entity(QStringLiteral("&(#x[0-9a-fA-F]+|#[0-9]+|amp|lt|gt|quot|apos|nbsp);"));
    QString out;
    qsizetype last = 0;
    auto matches = entity.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        out += text.mid(last, match.capturedStart() - last);
        const QString name = match.captured(1);
        if (name == QLatin1String("amp")) out += QLatin1Char('&');
        else if (name == QLatin1String("lt")) out += QLatin1Char('<');
        else if (name == QLatin1String("gt")) out += QLatin1Char('>');
        else if (name == QLatin1String("quot")) out += QLatin1Char('"');
        else if (name == QLatin1String("apos")) out += QLatin1Char('\'');
        else if (name == QLatin1String("nbsp")) out += QLatin1Char(' ');
        else {
            bool ok = false;
            // Hexadecimal and decimal forms meet here: #x41 and #65 both give 65, the letter A. A
            // number too large for uint clears `ok`.
            const uint code = name.startsWith(QLatin1String("#x")) ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok);
            // Zero, surrogate halves and values past the end of Unicode are no characters. Such an
            // entity disappears from the text, because `last` still moves past it.
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t character = code;
                out += QString::fromUcs4(&character, 1);
            }
        }
        last = match.capturedEnd();
    }
    out += text.mid(last);
    // Trims the ends and makes one space of every run of whitespace, line breaks included.
    return out.simplified();
}

// The keys must match those that run reads back; `at` is the time in milliseconds from which the
// entry's age is counted.
nlohmann::ordered_json toJson(const QString &url, const LinkPreview &preview, qint64 at) {
    return {{"url", url.toStdString()},
            {"title", preview.title.toStdString()},
            {"description", preview.description.toStdString()},
            {"image", preview.imageUrl.toStdString()},
            {"at", at}};
}

} // namespace

// An empty resolver or transport is replaced by the system's. The clock has no such fallback and
// must not be null, as run asks it for the time.
LinkPreviewFetcher::LinkPreviewFetcher(Paths paths, std::optional<QUrl> trustedOrigin, Limits limits,
                                       Resolver resolver, Transport transport, std::shared_ptr<const Clock> clock,
                                       QObject *parent)
    : QObject(parent), m_paths(std::move(paths)), m_trustedOrigin(std::move(trustedOrigin)), m_limits(limits),
      m_resolver(resolver ? std::move(resolver) : Resolver(systemResolve)),
      m_transport(transport ? std::move(transport) : networkTransport()), m_clock(std::move(clock)) {}

LinkPreviewFetcher::~LinkPreviewFetcher() = default;

LinkPreviewFetcher::Transport LinkPreviewFetcher::networkTransport() {
    // One manager serves every request of this transport. The requests hold it too, so one under
    // way keeps it alive after the transport is gone.
    auto network = std::make_shared<QNetworkAccessManager>();
    return [network](QUrl url, QHostAddress address, std::chrono::milliseconds limit, qint64 maxBytes) {
        return networkGet(network, std::move(url), std::move(address), limit, maxBytes);
    };
}

// Searches the text for tags instead of building a document, so a page cut at the byte bound still
// gives what its head holds. The first non-empty og: value of a kind wins; the title tag and the
// plain description fill the gaps. None when title, description and picture are all empty. It uses
// no member, which lets run call it in the background.
std::optional<LinkPreview> LinkPreviewFetcher::parse(const QByteArray &html, const QUrl &page) {
    static const QRegularExpression metaTag(QStringLiteral("<meta\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attribute(
        QStringLiteral("([a-zA-Z:-]+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"));
    static const QRegularExpression titleTag(QStringLiteral("<title\\b[^>]*>(.*?)</title>"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::DotMatchesEverythingOption);
    const QString text = QString::fromUtf8(html);
    QString title, description, image, plainDescription;
    auto tags = metaTag.globalMatch(text);
    while (tags.hasNext()) {
        const QString tag = tags.next().captured(0);
        QString key, content;
        auto attributes = attribute.globalMatch(tag);
        while (attributes.hasNext()) {
            const auto match = attributes.next();
            const QString name = match.captured(1).toLower();
            // Double-quoted, single-quoted and bare values have a group each. One of them at most
            // holds text, so joining the three gives the value.
            const QString value = match.captured(2) + match.captured(3) + match.captured(4);
            if (name == QLatin1String("property") || name == QLatin1String("name")) key = value.toLower();
            else if (name == QLatin1String("content")) content = decodeEntities(value);
        }
        // Decided after the whole tag is read, because content may stand before property. An empty
        // content leaves the place open for a later tag.
        if (key == QLatin1String("og:title") && title.isEmpty()) title = content;
        else if (key == QLatin1String("og:description") && description.isEmpty()) description = content;
        else if (key == QLatin1String("og:image") && image.isEmpty()) image = content;
        else if (key == QLatin1String("description") && plainDescription.isEmpty()) plainDescription = content;
    }
    if (title.isEmpty()) {
        const auto match = titleTag.match(text);
        if (match.hasMatch()) title = decodeEntities(match.captured(1));
    }
    if (description.isEmpty()) description = plainDescription;
    LinkPreview preview{title, description, QString()};
    if (!image.isEmpty()) {
        // A relative picture such as /a.png becomes absolute against the page; a result that is
        // not http or https, such as a data: URL, is dropped.
        const QUrl absolute = page.resolved(QUrl(image));
        if (isWebScheme(absolute) && !absolute.host().isEmpty()) preview.imageUrl = absolute.toString();
    }
    if (preview.title.isEmpty() && preview.description.isEmpty() && preview.imageUrl.isEmpty()) return std::nullopt;
    return preview;
}

LinkPreviewFetcher::State LinkPreviewFetcher::state(const QString &url) const {
    return m_states.value(url, State::unknown);
}

std::optional<LinkPreview> LinkPreviewFetcher::preview(const QString &url) const {
    const auto found = m_previews.constFind(url);
    if (found == m_previews.constEnd()) return std::nullopt;
    return *found;
}

// Looks on disk only, and once: a URL that had no usable file is remembered in `m_recalled` and
// not read for again.
void LinkPreviewFetcher::recall(const QString &url) {
    if (state(url) != State::unknown || m_recalled.contains(url)) return;
    // Set before run starts, so a second call during the read returns above.
    m_states.insert(url, State::loading);
    detach(run(url, false), kTag);
}

// Tries the disk first, then the network. A failed URL counts as settled, so asking again does not
// send another request.
void LinkPreviewFetcher::fetch(const QString &url) {
    const State now = state(url);
    if (now == State::loading || now == State::ready || now == State::failed) return;
    m_states.insert(url, State::loading);
    detach(run(url, true), kTag);
}

// The hash turns a URL of any length and any characters into a name of 64 hex digits, the same on
// every start.
QString LinkPreviewFetcher::storeFile(const QString &url) const {
    return m_paths.cacheDir() + QStringLiteral("/link_previews/") +
           QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".json");
}

// Gives the addresses a request may connect to, or none when the URL is refused. Resolved
// addresses are judged as a whole list, not picked over one by one.
QCoro::Task<std::optional<QList<QHostAddress>>> LinkPreviewFetcher::checkedAddresses(QUrl url) {
    std::optional<QList<QHostAddress>> none;
    if (!url.isValid() || !isWebScheme(url) || url.host().isEmpty()) co_return none;
    // The trusted origin skips the address check; the single null address tells the transport to
    // connect by name.
    if (m_trustedOrigin && sameOrigin(url, *m_trustedOrigin)) co_return QList<QHostAddress>{QHostAddress()};
    const QHostAddress literal(url.host());
    if (!literal.isNull()) co_return isPublicAddress(literal) ? std::optional(QList<QHostAddress>{literal}) : none;
    auto addresses = co_await m_resolver(url.host());
    if (!areAllPublic(addresses)) co_return none;
    co_return addresses;
}

// Returns the first answer of any status; just a LinkFetchException moves on to the next address.
// All attempts share the time counted from `started`: with a total of 10 s and 4 s spent, the next
// address gets 6 s.
QCoro::Task<LinkPreviewFetcher::Answer> LinkPreviewFetcher::askEach(QUrl url, QList<QHostAddress> addresses,
                                                                  std::chrono::steady_clock::time_point started) {
    QPointer self(this);
    // A name often has an address that does not answer (one of its families
    // unreachable from here): the others that passed the check are tried.
    std::optional<LinkFetchException> lastFailure;
    for (const auto &address : std::as_const(addresses)) {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        const auto left = m_limits.total - spent;
        if (left <= std::chrono::milliseconds(0)) break;
        try {
            auto answer = co_await m_transport(url, address, left, m_limits.maxBytes);
            co_return answer;
        } catch (const LinkFetchException &failure) {
            lastFailure.emplace(failure);
        }
        // The next round reads `m_limits`, which is gone with the object.
        if (!self) throw LinkFetchException(QStringLiteral("closed"));
    }
    if (lastFailure) throw *lastFailure;
    // Reached when there was no address to try or the time was used up before the first attempt.
    throw LinkFetchException(QStringLiteral("no answer in time"));
}

QCoro::Task<LinkPreviewFetcher::Answer> LinkPreviewFetcher::guardedGet(QUrl url) {
    QPointer self(this);
    // Taken once for all hops, so a chain of redirects gets no more time than a single page.
    const auto started = std::chrono::steady_clock::now();
    // The first request is hop 0: with `maxRedirects` at 3, up to four requests go out, and a
    // redirect from the fourth ends in the error below.
    for (int hop = 0; hop <= m_limits.maxRedirects; ++hop) {
        auto addresses = co_await checkedAddresses(url);
        if (!self) throw LinkFetchException(QStringLiteral("closed"));
        if (!addresses) throw LinkFetchException(QStringLiteral("not a public address: ") + shownHost(url));
        auto answer = co_await askEach(url, std::move(*addresses), started);
        if (!self) throw LinkFetchException(QStringLiteral("closed"));
        if (answer.status >= 300 && answer.status < 400 && answer.location.isValid() && !answer.location.isEmpty()) {
            // The next round checks the new URL from scratch, so a redirect from a public host to
            // a private address is refused there.
            url = url.resolved(answer.location);
            continue;
        }
        if (answer.status < 200 || answer.status > 299)
            throw LinkFetchException(QStringLiteral("HTTP ") + QString::number(answer.status));
        co_return answer;
    }
    throw LinkFetchException(QStringLiteral("too many redirects"));
}

// Follows the same checks, redirects and limits as a page, and throws where guardedGet does.
QCoro::Task<QByteArray> LinkPreviewFetcher::fetchBytes(QUrl url) {
    auto answer = co_await guardedGet(std::move(url));
    co_return answer.body;
}

// Takes the URL by value, since the coroutine outlives the caller's reference.
QCoro::Task<void> LinkPreviewFetcher::run(QString url, bool network) {
    QPointer self(this);
    const QString file = storeFile(url);
    // Copied into locals so that the background read touches no member of an object that may be
    // destroyed meanwhile.
    const qint64 now = m_clock->nowMs();
    const qint64 kept = m_limits.keptMs;
    auto read = [file, now, kept]() -> std::optional<LinkPreview> {
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly)) return std::nullopt;
        // With exceptions switched off, a damaged file gives a value that is no object, and the
        // next line treats it as not stored.
        const auto json = nlohmann::ordered_json::parse(source.readAll().toStdString(), nullptr, false);
        if (!json.is_object() || !json.contains("at") || !json["at"].is_number_integer()) return std::nullopt;
        // With `kept` at 1000 and `at` at 5000, the entry still counts at 6000 and is too old at
        // 6001.
        if (now - json["at"].get<qint64>() > kept) return std::nullopt;
        const auto text = [&](const char *key) {
            return json.contains(key) && json[key].is_string() ? QString::fromStdString(json[key].get<std::string>())
                                                                : QString();
        };
        return LinkPreview{text("title"), text("description"), text("image")};
    };
    auto stored = co_await runInBackground(std::move(read));
    if (!self) co_return;
    if (stored) {
        // Preview and state are in place before the signal, so a listener that asks at once finds
        // both.
        m_previews.insert(url, *stored);
        m_states.insert(url, State::ready);
        Q_EMIT changed();
        co_return;
    }
    // Back to unknown, so that a later fetch can still start; no signal, as there is nothing new
    // to show.
    if (!network) {
        m_recalled.insert(url, true);
        m_states.insert(url, State::unknown);
        co_return;
    }
    try {
        auto answer = co_await guardedGet(QUrl(url));
        if (!self) co_return;
        const QByteArray body = answer.body;
        const QUrl page(url);
        auto parse = [body, page] { return LinkPreviewFetcher::parse(body, page); };
        auto parsed = co_await runInBackground(std::move(parse));
        if (!self) co_return;
        // Thrown to share the failure path below. Failures are not written to disk, so a new
        // fetcher may try the page again.
        if (!parsed) throw LinkFetchException(QStringLiteral("the page has nothing to preview"));
        const QByteArray json = QByteArray::fromStdString(toJson(url, *parsed, m_clock->nowMs()).dump());
        auto write = [file, json] {
            QDir().mkpath(file.left(file.lastIndexOf(QLatin1Char('/'))));
            // QSaveFile replaces the old file only on commit, so a broken write leaves no
            // half-written entry. A failed write is not reported, and the preview is still shown.
            QSaveFile target(file);
            if (target.open(QIODevice::WriteOnly) && target.write(json) == json.size()) target.commit();
        };
        co_await runInBackground(std::move(write));
        if (!self) co_return;
        m_previews.insert(url, *parsed);
        m_states.insert(url, State::ready);
    } catch (const std::exception &failure) {
        if (!self) co_return;
        qDebug().noquote() << kTag << "no preview of" << shownHost(QUrl(url)) << "-" << failure.what();
        m_states.insert(url, State::failed);
    }
    // Announces success and failure alike.
    if (self) Q_EMIT changed();
}

} // namespace velorin
