#include "core/utils/received_text.h"

#include <QChar>

namespace velorin {

namespace {

// Characters of other classes that draw nothing at all.
bool isBlankOfItsOwn(char32_t c) {
    switch (c) {
    case 0x034F: // combining grapheme joiner
    case 0x115F: case 0x1160: case 0x3164: case 0xFFA0: // Hangul fillers
    case 0x17B4: case 0x17B5: // Khmer inherent vowels
        return true;
    default:
        return (c >= 0x180B && c <= 0x180D) || c == 0x180F  // Mongolian variation selectors
               || (c >= 0xFE00 && c <= 0xFE0F)             // variation selectors
               || (c >= 0xE0100 && c <= 0xE01EF);
    }
}

bool isHidden(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format: // direction controls, zero-width characters, soft hyphen, tags
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return isBlankOfItsOwn(c);
    }
}

} // namespace

QString visibleReceivedText(const QString &text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair) c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        if (isHidden(c))
            shown += QStringLiteral("[U+%1]").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += QStringView(text).mid(i, pair ? 2 : 1);
        if (pair) ++i;
    }
    return shown;
}

} // namespace velorin
