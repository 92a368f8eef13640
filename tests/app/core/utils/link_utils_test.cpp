/*
 * Pins down how LinkUtils finds links in text, completes them with a scheme, decides which may be
 * opened, and shows them to the user. The tables give exact answers, including odd ones, so a
 * change to the matching shows up as a named row. The display tests first pass text through
 * openableUrl, since displayHost and displayUrl work on the URL it returns.
 */
#include "core/utils/link_utils.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// Decodes as UTF-8, which the Czech words and the look-alike host below depend on.
QString s(const char *text) {
    return QString::fromUtf8(text);
}

// The rows fix the edges of a match: a closing full stop after a query stays in the link, the last
// label needs two letters (a.bc but not a.b), and a name before an @ is included only when it has
// a dot itself. Letter case is kept as typed.
TEST(LinkUtils, ExtractLinks) {
    const struct {
        const char *text;
        QStringList links;
    } cases[] = {
        {"Koukni na example.com/hledat?q=1.", {s("example.com/hledat?q=1.")}},
        {"a.bc", {s("a.bc")}},
        {"a.b", {}},
        {"napiš na jan.novak@example.cz", {s("jan.novak@example.cz")}},
        {"mail jan@example.cz", {s("example.cz")}},
        {"https://www.Example.COM/cesta a http://x.io", {s("https://www.Example.COM/cesta"), s("http://x.io")}},
        {"HTTPS://EXAMPLE.COM", {s("HTTPS://EXAMPLE.COM")}},
        {"žádný odkaz, jen 3.14", {}},
        {"one.cz,two.cz", {s("one.cz"), s("two.cz")}},
    };
    for (const auto &c : cases) EXPECT_EQ(LinkUtils::extractLinks(s(c.text)), c.links) << c.text;
}

TEST(LinkUtils, NormalizeUrl) {
    EXPECT_EQ(LinkUtils::normalizeUrl(s("example.com")), s("https://example.com"));
    EXPECT_EQ(LinkUtils::normalizeUrl(s("http://example.com")), s("http://example.com"));
    EXPECT_EQ(LinkUtils::normalizeUrl(s("https://example.com")), s("https://example.com"));
    // The prefixes are compared by exact case here, so a capital HTTP counts as no scheme.
    // openableUrl, tested next, does accept capitals.
    EXPECT_EQ(LinkUtils::normalizeUrl(s("HTTP://example.com")), s("https://HTTP://example.com"));
}

// A colon alone does not make a scheme: localhost:3000 is read as host and port, while
// javascript:alert(1) and mailto: are refused. Outer spaces go, scheme and host become lower case,
// and the path keeps its case.
TEST(LinkUtils, OnlyHttpAndHttpsLinksWithAHostAreOpenable) {
    const struct {
        const char *text;
        // Null means the text must not be openable.
        const char *opens;
    } cases[] = {
        {"example.com", "https://example.com"},
        {"  example.com/a?b=1  ", "https://example.com/a?b=1"},
        {"HTTPS://x.cz", "https://x.cz"},
        {"HtTp://Example.com/Cesta", "http://example.com/Cesta"},
        {"example.com:8080/path", "https://example.com:8080/path"},
        {"localhost:3000", "https://localhost:3000"},
        {"javascript:alert(1)", nullptr},
        {"JavaScript:alert(1)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"FILE:///etc/passwd", nullptr},
        {"data:text/html,hi", nullptr},
        {"mailto:jan@example.cz", nullptr},
        {"https://", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        const auto url = LinkUtils::openableUrl(s(c.text));
        if (!c.opens) {
            EXPECT_FALSE(url.has_value()) << c.text;
            // There is no URL to compare for a refused text.
            continue;
        }
        ASSERT_TRUE(url.has_value()) << c.text;
        EXPECT_EQ(url->toString(), s(c.opens)) << c.text;
    }
}

TEST(LinkUtils, TheShownLinkKeepsTheWholeHostAndShortensOnlyTheRest) {
    // A host that begins like a trusted one and ends elsewhere, behind a
    // user part that looks like a host too.
    const QString deceptive =
        s("https://www.mybank.com@secure-login.mybank.com.attacker-domain-with-a-long-name.example/"
          "account/verify/session/0123456789abcdef0123456789abcdef?next=home");
    // Everything before the @ is a user part; the host that would be contacted comes after it.
    const auto url = LinkUtils::openableUrl(deceptive);
    ASSERT_TRUE(url.has_value());
    const QString host = s("secure-login.mybank.com.attacker-domain-with-a-long-name.example");
    EXPECT_EQ(LinkUtils::displayHost(*url), host);
    const QString shown = LinkUtils::displayUrl(*url, 20);
    // The limit of 20 covers only what follows the host: 17 characters of "/account/verify/s" plus
    // three dots. The user part is left out altogether.
    EXPECT_EQ(shown, s("https://") + host + s("/account/verify/s..."));
    // Known answers for the head of the shown link.
    const struct {
        const char *text;
        const char *host;
        const char *shown;
    } heads[] = {
        {"x.cz/a", "x.cz", "https://x.cz/a"},
        {"x.cz:81/", "x.cz", "https://x.cz:81/"},
        {"[::1]:8080/x", "[::1]", "https://[::1]:8080/x"},
        {"http://[2001:db8::7]/", "[2001:db8::7]", "http://[2001:db8::7]/"},
        {"https://127.0.0.1:443/a", "127.0.0.1", "https://127.0.0.1:443/a"},
        {"HTTPS://Example.COM", "example.com", "https://example.com"},
    };
    // These paths are shorter than the limit, so nothing is cut. The port appears in the shown
    // link but not in the host, even 443 when it was typed, and IPv6 addresses keep their
    // brackets.
    for (const auto &head : heads) {
        SCOPED_TRACE(head.text);
        const auto opened = LinkUtils::openableUrl(s(head.text));
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(LinkUtils::displayHost(*opened), s(head.host));
        EXPECT_EQ(LinkUtils::displayUrl(*opened, 20), s(head.shown));
    }
    // Look-alike letters show as what they are.
    const auto lookAlike = LinkUtils::openableUrl(s("https://раураl.com"));
    ASSERT_TRUE(lookAlike.has_value());
    // In the first label only the l is Latin, the rest being Cyrillic; that is why the l alone
    // stays readable after the xn-- prefix.
    EXPECT_EQ(LinkUtils::displayHost(*lookAlike), s("xn--l-7sba6dbr.com"));
}

} // namespace
} // namespace velorin
