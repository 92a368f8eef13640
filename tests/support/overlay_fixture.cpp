/*
 * Prepares the base fixture first, then themes, sizes and shows the root before each test body.
 */
#include "support/overlay_fixture.h"

#include "support/screenshot.h"
#include "ui/theme/typography.h"

namespace velorin::test {

OverlayFixture::OverlayFixture(QSize rootSize) : m_rootSize(rootSize) {}

OverlayFixture::~OverlayFixture() = default;

void OverlayFixture::SetUp() {
    UiFixture::SetUp();
    applyDarkTheme(root);
    root.resize(m_rootSize);
    root.show();
}

Typography &OverlayFixture::typo() {
    // The font scale is read at the first call, so a test that needs another scale must set it
    // earlier.
    if (!m_typography) m_typography = std::make_unique<Typography>(settings().fontScale());
    return *m_typography;
}

} // namespace velorin::test
