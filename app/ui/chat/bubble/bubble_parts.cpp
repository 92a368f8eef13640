/*
 * Holds the small rules behind a bubble's parts as functions without state: when a text counts as
 * emoji alone, how a reply is quoted, which reactions are listed, and the colours and wording of
 * the metadata. Strings that a peer can make long pass through `shown_text::oneLinePrefix` before
 * they are returned for a single line. The emoji check relies on `emoji_text::runs`, so that it
 * agrees with the drawing.
 */
#include "ui/chat/bubble/bubble_parts.h"

#include "data/local/tables/message_table.h"
#include "l10n/chat_texts.h"
#include "models/wire_text.h"
#include "ui/theme/emoji_text.h"
#include "ui/theme/shown_text.h"

#include <cmath>
#include <numbers>

namespace velorin {

namespace {

bool isDigitOrLetter(QChar c) {
    static const QString kCzech = QStringLiteral("áčéíóúůýžščřďťňÁČÉÍÓÚŮÝŽŠČŘĎŤŇ");
    const char16_t u = c.unicode();
    if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')) return true;
    return kCzech.contains(c);
}

// White space as the pattern's \s knows it.
bool isPatternSpace(char16_t u) {
    switch (u) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

bool isPresent(const std::optional<QString> &field) {
    return field && !field->isEmpty();
}

} // namespace

QString formatTimestamp(const QDateTime &time) {
    return time.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" · ") + time.toString(QStringLiteral("HH:mm"));
}

bool isOnlyEmojis(const QString &text) {
    if (text.isEmpty()) return false;
    // Counted first: a text a megabyte long is not read through.
    qsizetype runes = 0;
    // A surrogate pair counts once and a lone half counts as one too. Joiners count as well: a
    // family of four people joined by three of them is seven code points and fails, though it is
    // drawn as one picture.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        if (++runes > 6) return false;
    }
    // This comes before the runs are asked for, so a keycap emoji fails because of the digit
    // inside it.
    for (const QChar c : text)
        if (isDigitOrLetter(c)) return false;
    // Everything else is drawn as emoji, by the one reading the bubble's
    // text is drawn with: a character left to the text font would stand
    // at emoji size in black and white.
    qsizetype at = 0;
    // Checks the gap from `at` up to `end` and leaves `at` there; the loop below then moves it
    // past the run.
    const auto onlySpaceUpTo = [&text, &at](qsizetype end) {
        for (; at < end; ++at)
            if (!isPatternSpace(text.at(at).unicode())) return false;
        return true;
    };
    // The walk needs the runs in ascending order. With runs of length 2 at 0 and 3, the gap check
    // looks at index 2 alone.
    for (const emoji_text::Run &run : emoji_text::runs(text)) {
        if (!onlySpaceUpTo(run.start)) return false;
        at = run.start + run.length;
    }
    // Covers what follows the last run, or the whole text when there are no runs.
    return onlySpaceUpTo(text.size());
}

QString ReplyPreview::quoteLine(const std::optional<Message> &replied, const AppLocalizations &strings) {
    if (!replied) return chat_texts::kNoLongerAvailable.in(strings);
    // Attached media name the quote even if the message has text as well.
    if (isPresent(replied->imageUrl)) return chat_texts::kQuotedPhoto.in(strings);
    if (isPresent(replied->videoUrl)) return chat_texts::kQuotedVideo.in(strings);
    if (isPresent(replied->audioUrl)) return chat_texts::kQuotedAudio.in(strings);
    if (replied->text == deletedMessageMarker) return chat_texts::kQuotedDeleted.in(strings);
    // Texts with a wire form are quoted in their localized wording, and others as they stand.
    if (!replied->text.isEmpty())
        return shown_text::oneLinePrefix(WireText::localize(replied->text, strings).value_or(replied->text));
    // Reached by a message without text whose content is none of the three media above, such as a
    // GIF.
    return QStringLiteral("…");
}

QColor ReplyPreview::background(bool isMine) {
    if (isMine) return QColor(255, 255, 255, int(std::lround(0.15 * 255)));
    QColor grey = QColor::fromRgb(0xFF424242);
    grey.setAlphaF(0.4f);
    return grey;
}

ReactionsRow ReactionsRow::of(const ReactionsMap &reactions) {
    ReactionsRow row;
    for (const auto &entry : reactions.entries()) {
        // A reaction is one emoji as sent, but a peer may send any text.
        const QString emoji = shown_text::oneLinePrefix(entry.second);
        // Compared after shortening, so two long texts with the same visible start show once.
        if (row.emoji.contains(emoji)) continue;
        if (row.emoji.size() < 3) row.emoji.append(emoji);
    }
    // Counts repeats and the emoji beyond the third: five reactions with four different emoji give
    // three emoji and the count 5. A single reaction leaves the count unset.
    if (reactions.size() > 1) row.count = int(reactions.size());
    return row;
}

bool MessageBubbleMetadata::showsEdited(const Message &message) {
    return message.isEdited && !message.imageUrl && !message.videoUrl && !message.audioUrl && !message.gifUrl;
}

QString MessageBubbleMetadata::unsealedMark(const Message &message, const AppLocalizations &strings) {
    if (!message.arrivedUnsealed) return {};
    // The separator belongs to the mark, so an empty result leaves no stray dot in the line.
    return chat_texts::kNotEncrypted.in(strings) + QStringLiteral(" · ");
}

QColor MessageBubbleMetadata::color(bool overlay, const QColor &textColor) {
    QColor color = overlay ? QColor(Qt::white) : textColor;
    color.setAlphaF(overlay ? 0.7f : 0.6f);
    return color;
}

QString MessageBubbleSenderName::nameFor(const QString &senderId, const std::optional<QString> &contactName) {
    // A contact name that is present but empty also falls back to the sender id.
    return shown_text::oneLinePrefix(contactName && !contactName->isEmpty() ? *contactName : senderId);
}

double TypingBubble::dotAlpha(double value, int dot) {
    // Each dot runs 2/9 of a cycle ahead of the one before, which is 200 ms of the 900 ms cycle.
    const double shifted = value + dot * 2.0 / 9.0;
    const double phase = shifted - std::floor(shifted);
    // The cosine keeps the alpha between 0.15 and 1: phase 0 gives 0.15, phase 0.5 gives 1, and
    // the ends of the cycle meet without a jump.
    return 0.15 + 0.85 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase));
}

} // namespace velorin
