/*
 * Pins down the text colour chosen for a background, and the glyph, colour and size of a message's
 * status icon, as tables of cases with colours written as alpha, red, green, blue.
 */
#include "ui/chat/readable_text_color.h"
#include "ui/chat/status_icon.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(ReadableTextColor, BlackOnlyAboveHalfLuminance) {
    const struct {
        QRgb background;
        QRgb expected;
    } cases[] = {
        {0xFFFFFFFF, 0xFF000000}, {0xFF000000, 0xFFFFFFFF}, {0xFF0D47A1, 0xFFFFFFFF},
        // Luminance 0.497 and 0.503 around the border.
        {0xFFBBBBBB, 0xFFFFFFFF}, {0xFFBCBCBC, 0xFF000000},
        {0xFFFFD700, 0xFF000000}, {0xFF00FF00, 0xFF000000}, {0xFF2C2C2E, 0xFFFFFFFF},
        // Opacity does not count.
        {0x00FFFFFF, 0xFF000000},
    };
    // fromRgba() keeps the alpha that the plain QColor constructor would ignore, so the fully
    // transparent white really arrives as such. The expected colours are opaque in every case.
    for (const auto &c : cases)
        EXPECT_EQ(readableTextColorFor(QColor::fromRgba(c.background)).rgba(), c.expected) << std::hex << c.background;
}

// Waiting, sent and delivered icons take black or white at alpha 0x99, 60 percent, depending on
// the bubble. Read and failed carry a colour of their own, the same on both bubbles, as it holds
// the meaning.
TEST(StatusIcon, GlyphAndColourForEachStatus) {
    const QColor lightBubble = QColor::fromRgba(0xFFFFFFFF);
    const QColor darkBubble = QColor::fromRgba(0xFF0D47A1);
    const struct {
        MessageStatus status;
        StatusIcon::Glyph glyph;
        QRgb onLight;
        QRgb onDark;
    } cases[] = {
        {MessageStatus::pending, StatusIcon::Glyph::clock, 0x99000000, 0x99FFFFFF},
        {MessageStatus::sending, StatusIcon::Glyph::clock, 0x99000000, 0x99FFFFFF},
        {MessageStatus::sent, StatusIcon::Glyph::check, 0x99000000, 0x99FFFFFF},
        {MessageStatus::delivered, StatusIcon::Glyph::doubleCheck, 0x99000000, 0x99FFFFFF},
        {MessageStatus::read, StatusIcon::Glyph::doubleCheck, 0xFF4FC3F7, 0xFF4FC3F7},
        {MessageStatus::failed, StatusIcon::Glyph::error, 0xFFF44336, 0xFFF44336},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status.name().toStdString());
        EXPECT_EQ(StatusIcon::glyphFor(c.status), c.glyph);
        EXPECT_EQ(StatusIcon::colorFor(c.status, lightBubble).rgba(), c.onLight);
        EXPECT_EQ(StatusIcon::colorFor(c.status, darkBubble).rgba(), c.onDark);
    }
    StatusIcon icon(MessageStatus::sent, darkBubble);
    EXPECT_EQ(icon.size(), QSize(14, 14));
}

} // namespace
} // namespace velorin
