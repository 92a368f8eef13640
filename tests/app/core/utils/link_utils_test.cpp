#include "core/utils/link_utils.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

QString s(const char *text) {
    return QString::fromUtf8(text);
}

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
    EXPECT_EQ(LinkUtils::normalizeUrl(s("HTTP://example.com")), s("https://HTTP://example.com"));
}

} // namespace
} // namespace velorin
