/*
 * Tests the way a link in a chat message becomes a preview card, from judging addresses and
 * parsing HTML up to tapping the finished card. The address, parsing and wrapping tests call plain
 * functions. The fixture tests run a LinkPreviewFetcher over a fake resolver and transport that
 * answer from tables and log what they were asked, so a test fills the tables, starts a fetch,
 * waits for loading to end and then reads the state and the log. The network tests use the real
 * transport against a small server on this machine.
 */
#include "core/utils/clock.h"
#include "support/fakes/manual_clock.h"
#include "core/utils/paths.h"
#include "core/utils/public_address.h"
#include "data/services/link_preview_fetcher.h"
#include "ui/chat/bubble/message_bubble.h"
#include "ui/chat/content/link_preview_content.h"
#include "ui/chat/content/message_content_services.h"
#include "support/relay/relay_http_server.h"
#include "support/long_texts.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace velorin {
namespace {

using namespace std::chrono_literals;

TEST(PublicAddressTest, OnlyAddressesOfThePublicInternetPass) {
    const std::pair<const char *, bool> cases[] = {
        {"127.0.0.1", false},     {"127.8.9.10", false},   {"10.0.0.1", false},       {"172.16.0.1", false},
        {"172.31.255.255", false}, {"192.168.1.1", false}, {"169.254.169.254", false}, {"100.64.0.1", false},
        {"224.0.0.251", false},   {"255.255.255.255", false}, {"0.0.0.0", false},     {"::1", false},
        {"::", false},            {"fe80::1", false},      {"fc00::1", false},        {"fd12:3456::1", false},
        {"ff02::1", false},       {"::ffff:127.0.0.1", false}, {"::ffff:10.1.2.3", false},
        {"93.184.216.34", true},  {"172.32.0.1", true},    {"8.8.8.8", true},         {"2606:4700::1111", true},
        {"::ffff:93.184.216.34", true},
    };
    for (const auto &[text, isPublic] : cases)
        EXPECT_EQ(isPublicAddress(QHostAddress(QString::fromLatin1(text))), isPublic) << text;
    // An empty list counts as not public, against the usual reading of "all" over nothing, so a
    // name that resolves to no address cannot pass the check.
    EXPECT_FALSE(areAllPublic({}));
    // One private address is enough to turn the whole list down, even when a public one comes
    // first.
    EXPECT_FALSE(areAllPublic({QHostAddress("93.184.216.34"), QHostAddress("192.168.0.7")}));
    EXPECT_TRUE(areAllPublic({QHostAddress("93.184.216.34"), QHostAddress("2606:4700::1111")}));
}

TEST(LinkPreviewParseTest, ReadsTheOpenGraphTagsOfAPage) {
    const QUrl page(QStringLiteral("https://news.example/a/b.html"));
    struct Case {
        const char *name;
        const char *html;
        // No value means the page offers nothing to show; a preview with just a title still
        // counts, its other fields being empty.
        std::optional<LinkPreview> preview;
    };
    // The first case mixes upper and lower case, both quote styles and both attribute orders, and
    // needs entities decoded: &#8211; is code point U+2013. The second needs the line breaks and
    // spaces around the title trimmed, and the plain description used in place of og:description.
    const Case cases[] = {
        {"og tags in either order",
         R"html(<html><head><meta property="og:title" content="Big news">
            <META content='What &amp; why &#8211; today' PROPERTY='og:description'>
            <meta property="og:image" content="/img/cover.png"></head></html>)html",
         LinkPreview{"Big news", "What & why \u2013 today", "https://news.example/img/cover.png"}},
        {"the title element when there is no og:title",
         "<title>\n  Plain page\n</title><meta name=\"description\" content=\"About it\">",
         LinkPreview{"Plain page", "About it", ""}},
        {"a picture of another scheme is left out",
         R"html(<meta property="og:title" content="T"><meta property="og:image" content="javascript:alert(1)">)html",
         LinkPreview{"T", "", ""}},
        {"nothing to show", "<html><body>hello</body></html>", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(LinkPreviewFetcher::parse(QByteArray(c.html), page), c.preview) << c.name;
}

// A fetcher over a resolver and a network of the test's own, which only
// record what they are asked.
// A page may be titled with all its megabyte: the card's few lines lay out
// a bounded start of it, the last line ending in an ellipsis.
TEST(LinkPreviewWrapTest, AMegabyteTitleWrapsIntoItsLinesWithinTheBound) {
    QFont font;
    font.setPixelSize(14);
    for (const auto &[name, text] : test::longTexts()) {
        SCOPED_TRACE(name);
        QStringList lines;
        // Just the wrapping is timed; the result leaves the lambda by reference so that its lines
        // can be checked afterwards.
        const double ms = test::threadCpuMsOf([&] { lines = wrapLines(text, font, 240, 2); });
        EXPECT_LT(ms, test::kUiThreadBoundMs);
        // This has to stop the test on failure, since first() and last() below need a list that is
        // not empty.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
        // The first line is an unchanged start of the text; the ellipsis belongs to the last line
        // alone.
        EXPECT_TRUE(text.startsWith(lines.first()));
    }
}

// Tests describe the outside world with name(), renameLater(), answer() and refuse(), then run a
// fetcher and compare m_recorded with the calls they expect. The tables outlive a single fetcher,
// so one test can build several that see the same world.
class LinkPreviewFetcherTest : public test::TempDirTest {
protected:
    // Entries stand in call order. Each transport call adds one URL to requested and one address
    // to connected, refused connections included, while resolved gains one host per lookup,
    // repeats included.
    struct Recorded {
        QStringList resolved;
        QList<QUrl> requested;
        // The address each request went to.
        QList<QHostAddress> connected;
    };

    // Builds a fetcher whose stored previews live under the temporary folder named by `cache`. Two
    // fetchers with the same name share that store, which stands for a restart of the app; a
    // different name gives a separate store. The clock is passed in so that a test can move time
    // forward.
    std::unique_ptr<LinkPreviewFetcher> fetcher(std::shared_ptr<const Clock> clock = Clock::system(),
                                                const QString &cache = QStringLiteral("cache")) {
        // The lambdas hold shared pointers to the tables, not the fixture itself, so entries added
        // after the fetcher is built are still seen.
        auto recorded = m_recorded;
        auto names = m_names;
        auto later = m_laterNames;
        LinkPreviewFetcher::Resolver resolver = [recorded, names,
                                                 later](QString host) -> QCoro::Task<QList<QHostAddress>> {
            // This must be read before the host is appended below, or the first lookup would
            // already count as a repeat and get the later addresses.
            const bool askedBefore = recorded->resolved.contains(host);
            recorded->resolved << host;
            // A host that was never named yields an empty list, the same as a name without
            // addresses.
            co_return askedBefore && later->contains(host) ? later->value(host) : names->value(host);
        };
        auto answers = m_answers;
        auto refusing = m_refusing;
        // The time and size limits are left unnamed because this transport answers at once from
        // the table; the real limits are exercised by the network tests.
        LinkPreviewFetcher::Transport transport =
            [recorded, answers, refusing, resolver](QUrl url, QHostAddress address, std::chrono::milliseconds,
                                                    qint64) -> QCoro::Task<LinkPreviewFetcher::Answer> {
            recorded->requested << url;
            // Without an address the name is looked up again, as the system's network does.
            if (address.isNull() && QHostAddress(url.host()).isNull()) {
                // Going through the same resolver puts this extra lookup in the log and gives it
                // the later addresses, so a fetcher that passed no address would be noticed.
                auto again = co_await resolver(url.host());
                address = again.value(0);
            }
            // Logged before the refusal below, so that failed attempts show up in the order they
            // were tried.
            recorded->connected << address;
            if (refusing->contains(address)) throw LinkFetchException(QStringLiteral("Connection refused"));
            co_return answers->value(url.toString(), LinkPreviewFetcher::Answer{404, {}, {}});
        };
        return std::make_unique<LinkPreviewFetcher>(Paths(tempPath("support"), tempPath("tmp"), tempPath(cache)),
                                                    std::nullopt, LinkFetchLimits{}, resolver, transport, clock);
    }

    void name(const QString &host, QList<QHostAddress> addresses) { m_names->insert(host, std::move(addresses)); }
    // What the name answers from its second lookup on.
    void renameLater(const QString &host, QList<QHostAddress> addresses) {
        // Takes effect only after a lookup of the host is in m_recorded->resolved, so the first
        // answer still comes from name(). Clearing that list makes the next lookup a first one
        // again.
        m_laterNames->insert(host, std::move(addresses));
    }
    void answer(const QString &url, LinkPreviewFetcher::Answer answer) { m_answers->insert(url, std::move(answer)); }
    // Connections to `address` are refused.
    void refuse(const QHostAddress &address) { m_refusing->append(address); }
    // Only a title is given, which is why the expected previews have an empty description and
    // picture. The title goes into the HTML as it is, without escaping.
    static LinkPreviewFetcher::Answer page(const QByteArray &title) {
        return {200, {}, "<meta property=\"og:title\" content=\"" + title + "\">"};
    }
    // The target may be relative, such as "/2"; it is then up to the fetcher to resolve it against
    // the URL that answered.
    static LinkPreviewFetcher::Answer redirect(const QString &to) { return {302, QUrl(to), {}}; }

    // Tells only that loading has ended, be it as ready, failed or unknown, so callers check the
    // state themselves. It belongs after fetch() or recall(), because a link not yet asked for is
    // not loading either.
    static bool settle(LinkPreviewFetcher &fetcher, const QString &url) {
        return test::waitUntil([&] { return fetcher.state(url) != LinkPreviewFetcher::State::loading; });
    }

    std::shared_ptr<Recorded> m_recorded = std::make_shared<Recorded>();
    std::shared_ptr<QHash<QString, QList<QHostAddress>>> m_names = std::make_shared<QHash<QString, QList<QHostAddress>>>();
    std::shared_ptr<QHash<QString, QList<QHostAddress>>> m_laterNames =
        std::make_shared<QHash<QString, QList<QHostAddress>>>();
    std::shared_ptr<QHash<QString, LinkPreviewFetcher::Answer>> m_answers =
        std::make_shared<QHash<QString, LinkPreviewFetcher::Answer>>();
    std::shared_ptr<QList<QHostAddress>> m_refusing = std::make_shared<QList<QHostAddress>>();
};

TEST_F(LinkPreviewFetcherTest, AddressesOutsideThePublicInternetAreNeverRequested) {
    name("inside.example", {QHostAddress("127.0.0.1")});
    // A public address next to a private one must not help: the whole name is turned down.
    name("mixed.example", {QHostAddress("93.184.216.34"), QHostAddress("10.0.0.8")});
    name("unknown.example", {});
    // The links fail for different reasons: a private or local address written out, a name that
    // resolves to one or to nothing, and a scheme other than http or https, as with ftp to a
    // public address.
    const char *refused[] = {
        "http://127.0.0.1:48756/", "http://10.0.0.1/",        "file:///etc/passwd",          "https://inside.example/",
        "https://mixed.example/",  "https://unknown.example/", "ftp://93.184.216.34/x",       "http://[::1]:8080/",
        "http://169.254.169.254/latest/meta-data/",
    };
    auto previews = fetcher();
    for (const char *url : refused) {
        previews->fetch(QString::fromLatin1(url));
        ASSERT_TRUE(settle(*previews, QString::fromLatin1(url))) << url;
        EXPECT_EQ(previews->state(QString::fromLatin1(url)), LinkPreviewFetcher::State::failed) << url;
    }
    // The message after << is evaluated only when the check fails, so first() is not called on an
    // empty list.
    EXPECT_TRUE(m_recorded->requested.isEmpty()) << m_recorded->requested.first().toString().toStdString();
}

TEST_F(LinkPreviewFetcherTest, EveryRedirectIsCheckedAndAtMostThreeAreFollowed) {
    name("public.example", {QHostAddress("93.184.216.34")});
    name("lan.example", {QHostAddress("192.168.0.1")});
    answer("https://public.example/a", redirect("https://lan.example/admin"));
    // From /1 the redirects lead to /2, /3 and /4, which is three redirects and four requests,
    // just within the bound.
    answer("https://public.example/1", redirect("/2"));
    answer("https://public.example/2", redirect("/3"));
    answer("https://public.example/3", redirect("/4"));
    answer("https://public.example/4", page("Four"));
    // From /5 the page lies four redirects away at /9. Requests go to /5, /6, /7 and /8, and the
    // redirect that /8 answers is the one too many.
    answer("https://public.example/5", redirect("/6"));
    answer("https://public.example/6", redirect("/7"));
    answer("https://public.example/7", redirect("/8"));
    answer("https://public.example/8", redirect("/9"));
    answer("https://public.example/9", page("Nine"));
    auto previews = fetcher();

    previews->fetch("https://public.example/a");
    ASSERT_TRUE(settle(*previews, "https://public.example/a"));
    EXPECT_EQ(previews->state("https://public.example/a"), LinkPreviewFetcher::State::failed);
    EXPECT_EQ(m_recorded->requested, QList<QUrl>{QUrl("https://public.example/a")});

    // The log is shared by all fetches of the test, so it is emptied to count the next chain from
    // zero.
    m_recorded->requested.clear();
    previews->fetch("https://public.example/1");
    ASSERT_TRUE(settle(*previews, "https://public.example/1"));
    EXPECT_EQ(previews->preview("https://public.example/1"), (LinkPreview{"Four", "", ""}));
    EXPECT_EQ(m_recorded->requested.size(), 4);

    m_recorded->requested.clear();
    previews->fetch("https://public.example/5");
    ASSERT_TRUE(settle(*previews, "https://public.example/5"));
    EXPECT_EQ(previews->state("https://public.example/5"), LinkPreviewFetcher::State::failed);
    EXPECT_EQ(m_recorded->requested.size(), 4) << "the fourth redirect is not followed";
}

// A name that answers a public address when checked and this machine when
// asked again reaches only the checked address, on every hop.
TEST_F(LinkPreviewFetcherTest, TheRequestGoesToTheAddressThatWasChecked) {
    const QHostAddress outside("93.184.216.34");
    name("rebind.example", {outside});
    renameLater("rebind.example", {QHostAddress("127.0.0.1")});
    answer("https://rebind.example/", page("Checked"));
    answer("https://rebind.example/moved", redirect("/"));
    auto previews = fetcher();
    previews->fetch("https://rebind.example/");
    ASSERT_TRUE(settle(*previews, "https://rebind.example/"));
    EXPECT_EQ(previews->preview("https://rebind.example/"), (LinkPreview{"Checked", "", ""}));
    EXPECT_EQ(m_recorded->connected, QList<QHostAddress>{outside});
    // A single lookup shows that the checked address was handed to the transport; a null address
    // would have caused a second one.
    EXPECT_EQ(m_recorded->resolved, QStringList{"rebind.example"});

    // A redirect is checked anew, and the name's second answer is this machine.
    m_recorded->connected.clear();
    // Emptying this list also resets the resolver's memory of the host. The lookup for /moved is
    // therefore a first one and gives the public address, and the lookup for the redirect to "/"
    // is the second and gives 127.0.0.1.
    m_recorded->resolved.clear();
    previews->fetch("https://rebind.example/moved");
    ASSERT_TRUE(settle(*previews, "https://rebind.example/moved"));
    EXPECT_EQ(previews->state("https://rebind.example/moved"), LinkPreviewFetcher::State::failed);
    // The redirect itself was fetched from the public address; its target was turned down before
    // any connection.
    EXPECT_EQ(m_recorded->connected, QList<QHostAddress>{outside});
    EXPECT_EQ(m_recorded->resolved, (QStringList{"rebind.example", "rebind.example"}));
}

// A name whose first addresses do not answer is reached at the next one
// that passed the check, on every hop; one that answers nowhere fails.
TEST_F(LinkPreviewFetcherTest, AddressesThatRefuseTheConnectionLeadToTheNextCheckedOne) {
    // The refusing addresses have to pass the public check as well, or the name would be turned
    // down before a connection is tried.
    const QHostAddress unreachable6("2001:db8:85a3::8a2e:370:7334");
    const QHostAddress unreachable4("93.184.216.1");
    const QHostAddress answering("93.184.216.34");
    refuse(unreachable6);
    refuse(unreachable4);
    name("dual.example", {unreachable6, unreachable4, answering});
    name("nowhere.example", {unreachable6, unreachable4});
    answer("https://dual.example/old", redirect("/new"));
    answer("https://dual.example/new", page("Reached"));
    auto previews = fetcher();

    previews->fetch("https://dual.example/old");
    ASSERT_TRUE(settle(*previews, "https://dual.example/old"));
    EXPECT_EQ(previews->preview("https://dual.example/old"), (LinkPreview{"Reached", "", ""}));
    // Both hops walk the list from its start: /old is refused twice and answered by the third
    // address with a redirect, then /new goes through the same three, giving six connections.
    EXPECT_EQ(m_recorded->connected,
              (QList<QHostAddress>{unreachable6, unreachable4, answering, unreachable6, unreachable4, answering}));

    m_recorded->connected.clear();
    previews->fetch("https://nowhere.example/");
    ASSERT_TRUE(settle(*previews, "https://nowhere.example/"));
    EXPECT_EQ(previews->state("https://nowhere.example/"), LinkPreviewFetcher::State::failed);
    // Each address is tried once, in the order the name listed them, and the fetch fails after the
    // last.
    EXPECT_EQ(m_recorded->connected, (QList<QHostAddress>{unreachable6, unreachable4}));
}

TEST_F(LinkPreviewFetcherTest, PreviewsAreKeptForSevenDays) {
    name("public.example", {QHostAddress("93.184.216.34")});
    answer("https://public.example/", page("Kept"));
    // Only the distance from this moment matters to the test, not the date itself.
    auto clock = std::make_shared<test::ManualClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0)).toMSecsSinceEpoch());
    {
        // The scope destroys the first fetcher, so what the next one shows must come from the
        // stored files and not from memory.
        auto first = fetcher(clock);
        first->fetch("https://public.example/");
        ASSERT_TRUE(settle(*first, "https://public.example/"));
        ASSERT_EQ(first->state("https://public.example/"), LinkPreviewFetcher::State::ready);
    }
    m_recorded->requested.clear();
    // One hour short of the limit: 24 * 7 - 1 is 167 hours out of 168.
    clock->advance(std::chrono::milliseconds(std::chrono::hours(24 * 7 - 1)).count());
    auto later = fetcher(clock);
    // A link someone sent: only what is stored shows, nothing is fetched.
    later->recall("https://public.example/");
    ASSERT_TRUE(settle(*later, "https://public.example/"));
    EXPECT_EQ(later->preview("https://public.example/"), (LinkPreview{"Kept", "", ""}));

    // Now 169 hours have passed since the page was fetched. The recall at 167 hours did not renew
    // the preview, as its age still counts from when it was stored.
    clock->advance(std::chrono::milliseconds(std::chrono::hours(2)).count());
    auto expired = fetcher(clock);
    expired->recall("https://public.example/");
    ASSERT_TRUE(settle(*expired, "https://public.example/"));
    // An expired preview leaves the link unknown rather than failed, since recall() does not try
    // the network.
    EXPECT_EQ(expired->state("https://public.example/"), LinkPreviewFetcher::State::unknown);
    // The log was last emptied before the first recall, so this covers both of them.
    EXPECT_TRUE(m_recorded->requested.isEmpty());
}

// Cards: own links load by themselves, links from others after a tap.
TEST_F(LinkPreviewFetcherTest, OthersLinksWaitForATapAndOwnBareNamesGetHttps) {
    name("example.org", {QHostAddress("93.184.216.34")});
    answer("https://example.org", page("Example"));
    auto services = std::make_shared<MessageContentServices>();
    std::shared_ptr<LinkPreviewFetcher> previews = fetcher();
    services->linkPreviews = previews;
    QStringList copied;
    services->copyLink = [&](QString link) { copied << link; };

    // The second argument says whether the link is the user's own; false makes the card wait for a
    // tap.
    LinkPreviewContent received(QStringLiteral("example.org"), false, 1.0, services);
    received.layout(280);
    // Gives a lookup among the stored previews time to end, so that the check below is not made
    // too early.
    test::waitUntil([&] { return previews->state("https://example.org") != LinkPreviewFetcher::State::loading; });
    EXPECT_TRUE(m_recorded->requested.isEmpty());
    EXPECT_EQ(received.cardTap(), LinkPreviewContent::CardTap::load);
    // The actions are left empty because this tap is handled by the card itself: it starts the
    // load and opens nothing.
    received.tap(received.cardRect().center(), BubbleActions{});
    ASSERT_TRUE(settle(*previews, "https://example.org"));
    EXPECT_EQ(m_recorded->requested, QList<QUrl>{QUrl("https://example.org")});

    m_recorded->requested.clear();
    // Another device's store: nothing of the first fetch is there.
    std::shared_ptr<LinkPreviewFetcher> ownPreviews = fetcher(Clock::system(), QStringLiteral("own"));
    services->linkPreviews = ownPreviews;
    LinkPreviewContent own(QStringLiteral("example.org"), true, 1.0, services);
    EXPECT_EQ(own.address(), QStringLiteral("https://example.org"));
    // Laying out the own card is enough to start its fetch. The size is kept to compare with the
    // card once the preview is there.
    const QSize placeholder = own.layout(280);
    ASSERT_TRUE(settle(*ownPreviews, "https://example.org"));
    EXPECT_EQ(m_recorded->requested, QList<QUrl>{QUrl("https://example.org")});
    EXPECT_TRUE(own.showsPreview());
    // The width differs from the 280 used before, so a layout remembered for that width could not
    // pass for the new one.
    EXPECT_NE(own.layout(281).height(), placeholder.height());
    QStringList opened;
    BubbleActions actions;
    actions.openLink = [&](const QString &link) { opened << link; };
    own.tap(own.cardRect().center(), actions);
    own.tap(own.linkLineRect().center(), actions);
    EXPECT_EQ(opened, QStringList{"example.org"});
    EXPECT_EQ(copied, QStringList{"example.org"});
}

// A server on this machine for the real network: it logs each request's head.
class PageServer : public QObject {
public:
    PageServer() {
        // No port is given, so the system picks a free one and base() reports it; tests running
        // side by side do not collide.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, hence the loop until none is
            // left.
            while (auto *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QStringList heads;

private:
    void serve(QTcpSocket *socket) {
        const QByteArray head = socket->readAll();
        heads << QString::fromLatin1(head);
        // A request line such as "GET /page HTTP/1.1" splits at the spaces, and its second part is
        // the path.
        const QByteArray path = head.split(' ').value(1);
        // The connection stays open without an answer, so only the client's own time limit can end
        // the request.
        if (path == "/never") return;
        QByteArray body = "<meta property=\"og:title\" content=\"Served\">";
        if (path.startsWith("/short")) {
            // The body has 43 bytes, fewer than the 100 passed along with it, and the path decides
            // whether the connection is closed or reset.
            test::RelayHttpServer::respondCutShort(socket, 200, body, 100,
                                                   path == "/short-reset" ? test::RelayHttpServer::Cut::Reset
                                                                          : test::RelayHttpServer::Cut::Close);
            return;
        }
        // More than five megabytes, so the client has to stop reading at its own limit.
        if (path == "/big") body += QByteArray(5 * 1024 * 1024, 'x');
        // The cookie is offered on each normal answer so that a client which kept cookies would
        // give itself away on its next request.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: id=123\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
    QTcpServer m_server;
};

// The system's transport connects to the address it is given and names the
// link's host to the server, which no lookup could have reached.
TEST(LinkPreviewNetworkTest, TheRequestReachesTheGivenAddressUnderTheLinksHostName) {
    PageServer server;
    const QUrl link(QStringLiteral("http://preview.invalid:%1/page").arg(QUrl(server.base()).port()));
    auto transport = LinkPreviewFetcher::networkTransport();
    // The outer wait is longer than the transport's own five seconds, so a stalled request ends by
    // the transport's limit first.
    const auto answer = test::waitFor(transport(link, QHostAddress::LocalHost, 5s, 1024 * 1024), 10s);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "<meta property=\"og:title\" content=\"Served\">");
    ASSERT_EQ(server.heads.size(), 1);
    // The port is part of the Host header because it is not the default one for http. Header names
    // may come in any case, so the comparison ignores it.
    EXPECT_TRUE(server.heads.at(0).contains(QStringLiteral("\r\nHost: preview.invalid:%1\r\n")
                                                .arg(QUrl(server.base()).port()), Qt::CaseInsensitive))
        << server.heads.at(0).toStdString();
}

// A page or picture the server cuts short of its announced length is no
// answer; one the fetcher cuts at its bound is the page's head.
TEST(LinkPreviewNetworkTest, ABodyCutShortByTheServerIsNoAnswer) {
    PageServer server;
    auto transport = LinkPreviewFetcher::networkTransport();
    for (const char *path : {"/short", "/short-reset"}) {
        SCOPED_TRACE(path);
        // A null address is fine here, as the host in the URL is already a numeric address and
        // needs no lookup.
        EXPECT_THROW(test::waitFor(transport(QUrl(server.base() + path), QHostAddress(), 5s, 1024 * 1024), 10s),
                     LinkFetchException);
    }
    // With a bound of 4 the transport has its "<met" before the missing rest matters, so the same
    // broken answer is accepted.
    EXPECT_EQ(test::waitFor(transport(QUrl(server.base() + "/short"), QHostAddress(), 5s, 4), 10s).body, "<met");
}

TEST(LinkPreviewNetworkTest, ReadsAtMostTheLimitInTheTimeAndSendsNoCookies) {
    QTemporaryDir dir;
    PageServer server;
    LinkFetchLimits limits;
    // Short enough for the silent path to fail well within the ten seconds the test waits.
    limits.total = 1500ms;
    // The server's origin is passed where the fixture passes none, which is what lets these links
    // reach an address of this machine.
    LinkPreviewFetcher previews(Paths(dir.filePath("s"), dir.filePath("t"), dir.filePath("c")), QUrl(server.base()),
                                limits);
    const QString page = server.base() + "/page";
    previews.fetch(page);
    ASSERT_TRUE(test::waitUntil([&] { return previews.state(page) != LinkPreviewFetcher::State::loading; }, 10s));
    EXPECT_EQ(previews.preview(page), (LinkPreview{"Served", "", ""}));
    // A second path is needed because the first answer set a cookie, and only a later request
    // could send it back.
    const QString again = server.base() + "/again";
    previews.fetch(again);
    ASSERT_TRUE(test::waitUntil([&] { return previews.state(again) != LinkPreviewFetcher::State::loading; }, 10s));
    ASSERT_EQ(server.heads.size(), 2);
    EXPECT_FALSE(server.heads.at(1).contains(QStringLiteral("Cookie"), Qt::CaseInsensitive)) << server.heads.at(1).toStdString();

    const QByteArray big = test::waitFor(previews.fetchBytes(QUrl(server.base() + "/big")));
    // The answer is cut at the limit and still returned, so a page longer than the bound can be
    // read from its beginning.
    EXPECT_EQ(big.size(), limits.maxBytes);
    EXPECT_TRUE(big.startsWith("<meta property=\"og:title\""));

    const QString never = server.base() + "/never";
    previews.fetch(never);
    ASSERT_TRUE(test::waitUntil([&] { return previews.state(never) != LinkPreviewFetcher::State::loading; }, 10s));
    EXPECT_EQ(previews.state(never), LinkPreviewFetcher::State::failed);

    // Only the relay's own origin is trusted: another port of this machine is not.
    const QString otherPort = QStringLiteral("http://127.0.0.1:48756/");
    // Taken after the silent request, which the server has logged too, so that any further entry
    // would come from the link to the other port.
    const int before = int(server.heads.size());
    previews.fetch(otherPort);
    ASSERT_TRUE(test::waitUntil([&] { return previews.state(otherPort) != LinkPreviewFetcher::State::loading; }, 10s));
    EXPECT_EQ(previews.state(otherPort), LinkPreviewFetcher::State::failed);
    EXPECT_EQ(server.heads.size(), before);
}

} // namespace
} // namespace velorin
