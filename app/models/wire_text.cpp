/*
 * Builds the fixed texts, recognises them again in a message and gives their form for the UI
 * language. The patterns have to match what the builders write, so a changed emoji, word or
 * separator must be changed in both, and texts already stored keep the former spelling.
 * Recognition trims the text and then compares the whole of it, so a fixed text inside a longer
 * sentence is not matched.
 */
#include "models/wire_text.h"

#include "l10n/app_localizations.h"

#include <QRegularExpression>

namespace velorin {

namespace {

const QString kPhotoEmoji = QStringLiteral("📷");
const QString kVideoEmoji = QStringLiteral("🎥");
const QString kGifEmoji = QStringLiteral("👾");
const QString kCallEnded = QStringLiteral("Hovor ukončen");
const QString kCallMissed = QStringLiteral("Zmeškaný hovor");
const QString kStickerFilePrefix = QStringLiteral("velorin_sticker_");

// Whole-text patterns: `$` alone would also match before a final line break.
const QRegularExpression &countedPattern() {
    // Group 1 is the emoji and group 2 the count. The last word may be any run without white
    // space, so "📷 3 fotek" and "📷 3 položek" both match.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(📷|🎥|👾) (\\d+) \\S+")));
    return pattern;
}

const QRegularExpression &callSummaryPattern() {
    // Groups are the outcome, the kind and the seconds; the seconds are optional because a missed
    // call is written without them.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(Hovor ukončen|Zmeškaný hovor)\\|(audio|video)(?:\\|(\\d+))?")));
    return pattern;
}

QString counted(const QString &emoji, qint64 count, const QString &word) {
    return emoji + QLatin1Char(' ') + QString::number(count) + QLatin1Char(' ') + word;
}

} // namespace

QString WireText::photo() { return QStringLiteral("📷 Fotka"); }
QString WireText::video() { return QStringLiteral("🎥 Video"); }
QString WireText::gif() { return QStringLiteral("👾 GIF"); }
QString WireText::voiceMessage() { return QStringLiteral("🎤 Hlasová zpráva"); }
QString WireText::audio() { return QStringLiteral("🎤 Audio"); }
QString WireText::file() { return QStringLiteral("📄 Soubor"); }
QString WireText::location() { return QStringLiteral("[📍 Poloha]"); }
QString WireText::sticker() { return QStringLiteral("🧑 Samolepka"); }

QString WireText::photoCount(qint64 count) { return counted(kPhotoEmoji, count, QStringLiteral("fotek")); }
QString WireText::videoCount(qint64 count) { return counted(kVideoEmoji, count, QStringLiteral("videí")); }
QString WireText::gifCount(qint64 count) { return counted(kGifEmoji, count, QStringLiteral("GIFů")); }
QString WireText::itemCount(qint64 count) { return counted(kPhotoEmoji, count, QStringLiteral("položek")); }

QString WireText::fileNamed(const std::optional<QString> &fileName) {
    // The fallback is for a missing name only; a name that is present but empty gives the emoji
    // and a space.
    return fileName ? QStringLiteral("📄 ") + *fileName : file();
}

QString WireText::callSummary(bool ended, qint64 seconds, bool video) {
    const QString kind = video ? QStringLiteral("video") : QStringLiteral("audio");
    // The seconds are dropped for a missed call: (false, 75, true) gives "Zmeškaný hovor|video",
    // while (true, 75, true) gives "Hovor ukončen|video|75".
    if (!ended) return kCallMissed + QLatin1Char('|') + kind;
    return kCallEnded + QLatin1Char('|') + kind + QLatin1Char('|') + QString::number(seconds);
}

std::optional<WireText::CallSummary> WireText::parseCallSummary(const QString &text) {
    const auto match = callSummaryPattern().match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    bool fits = false;
    // Group 3 is empty when no seconds were written, and a number beyond qint64 does not convert.
    // Both leave `fits` false, and the summary is kept with 0 seconds.
    const qint64 seconds = match.captured(3).toLongLong(&fits);
    return CallSummary{fits ? seconds : 0, match.captured(1) == kCallMissed, match.captured(2) == QLatin1String("video")};
}

bool WireText::isPlaceholder(const QString &text) {
    const QString trimmed = text.trimmed();
    for (const QString &fixed : {photo(), video(), audio(), voiceMessage(), file(), location(), sticker()})
        if (trimmed == fixed) return true;
    // The digits are matched but not converted, so a count too large for `localize` still makes
    // the text a placeholder.
    return countedPattern().match(trimmed).hasMatch();
}

bool WireText::isStickerFile(const QString &path) {
    // Cutting at the last slash and then at the last backslash handles both path styles. Without a
    // separator `lastIndexOf` gives -1, so `mid(0)` keeps the whole text.
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    return name.startsWith(kStickerFilePrefix);
}

std::optional<QString> WireText::localize(const QString &text, const AppLocalizations &strings) {
    const QString trimmed = text.trimmed();
    // Pairs each stored text with its English form; a text that reads the same in both languages
    // is given twice.
    const struct {
        QString wire;
        QString english;
    } fixedTexts[] = {
        {photo(), QStringLiteral("📷 Photo")},
        {video(), video()},
        {audio(), audio()},
        {voiceMessage(), QStringLiteral("🎤 Voice message")},
        {file(), QStringLiteral("📄 File")},
        {gif(), gif()},
        {location(), QStringLiteral("[📍 Location]")},
    };
    for (const auto &fixed : fixedTexts)
        if (trimmed == fixed.wire) return strings.tr2(fixed.english, fixed.wire);

    const auto match = countedPattern().match(trimmed);
    if (!match.hasMatch()) return std::nullopt;
    bool fits = false;
    const qint64 count = match.captured(2).toLongLong(&fits);
    // A count too large to read came from a peer; showing the text unchanged
    // is safer than showing a wrong number.
    if (!fits) return std::nullopt;
    const QString emoji = match.captured(1);
    // The text is written anew from the number, so the English form of "📷 007 fotek" is "📷 7
    // photos".
    if (emoji == kPhotoEmoji) return strings.tr2(counted(emoji, count, QStringLiteral("photos")), photoCount(count));
    if (emoji == kVideoEmoji) return strings.tr2(counted(emoji, count, QStringLiteral("videos")), videoCount(count));
    // The pattern admits three emoji and two are handled above, so this is the GIF one.
    return strings.tr2(counted(emoji, count, QStringLiteral("GIFs")), gifCount(count));
}

} // namespace velorin
