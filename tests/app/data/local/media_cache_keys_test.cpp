#include "data/local/media_cache_keys.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// A file the user sends keeps a name without "." whole as its extension; a
// file that arrives is cached with "bin" then.
TEST(MediaCacheKeys, FileExtensionsOfSentAndReceivedFiles) {
    const struct {
        const char *name;
        const char *sent;
        const char *received;
    } cases[] = {
        {"report.final.pdf", "pdf", "pdf"},
        {"photo.JPG", "JPG", "JPG"},
        {"archive.tar.gz", "gz", "gz"},
        {"README", "README", "bin"},
        {"Makefile", "Makefile", "bin"},
        {".bashrc", "bashrc", "bashrc"},
        {"trailing.", "", ""},
        {"", "bin", "bin"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MediaCacheKeys::sentFileExtension(QString::fromUtf8(c.name)), QString::fromUtf8(c.sent));
        EXPECT_EQ(MediaCacheKeys::fileExtension(QString::fromUtf8(c.name)), QString::fromUtf8(c.received));
    }
}

} // namespace
} // namespace velorin
