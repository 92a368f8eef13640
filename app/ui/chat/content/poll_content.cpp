/*
 * Measures, draws and handles taps on a poll. The constructor counts the votes and reads the
 * user's phone once; `layout` then turns the poll into rectangles relative to the content's top
 * left, one `OptionLayout` per option in the poll's order. `paint` moves those rectangles to the
 * place it is given, and `tap` tests against them unmoved, so both depend on an earlier `layout`.
 * Fonts and weights are chosen separately in `layout` and `paint` and have to agree, or text would
 * wrap differently from the space measured for it. Votes are never changed here: a tap only calls
 * `onVote`.
 */
#include "ui/chat/content/poll_content.h"

#include "core/phone_utils.h"
#include "l10n/chat_content_texts.h"
#include "ui/chat/bubble/message_bubble.h"
#include "ui/components/avatar_photos.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"

#include <QDebug>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

namespace velorin {

namespace {

constexpr int kMaxWidth = 300;
constexpr int kBoxRadius = 12;
constexpr int kBoxPad = 12;
constexpr int kBarHeight = 8;
constexpr int kGap = 8;
constexpr int kVotersAbove = 6;
constexpr int kMeDigits = 9;
constexpr QRgb kBlue = 0xFF2196F3;
constexpr QRgb kAvatarRing = 0xFF1C1C1E;

QString optionText(const PollData &poll, int index) {
    return poll.options.at(index).text;
}

// The face of a voter without a photo (a grey circle with a person in its
// ring), drawn once for each pixel ratio: a poll shows up to 12 per option,
// and the list repaints its rows many times a second.
const QImage &placeholderAvatar(qreal ratio) {
    // The returned reference points into this hash, and a later insert may move the entries, so
    // callers should use it at once and not keep it.
    static QHash<qreal, QImage> drawn;
    auto found = drawn.find(ratio);
    if (found != drawn.end()) return *found;
    // Rounded up so that a fractional ratio doesn't lose the edge: 24 at a ratio of 1.1 is 26.4,
    // so 27 pixels. Once the ratio is set on the image, the drawing below works in logical units
    // of 24.
    const int side = int(std::ceil(PollContent::kAvatarSize * ratio));
    QImage face(side, side, QImage::Format_ARGB32_Premultiplied);
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, PollContent::kAvatarSize, PollContent::kAvatarSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kAvatarRing));
    painter.drawEllipse(circle);
    const QRectF inner = circle.adjusted(2, 2, -2, -2);
    painter.setBrush(QColor::fromRgba(kMidGrey));
    painter.drawEllipse(inner);
    MaterialIcons::paint(painter, inner, "person", inner.width() * 0.7, Qt::white);
    painter.end();
    return *drawn.insert(ratio, face);
}

} // namespace

// The initialisers read `m_services` and `m_poll`, not the parameters, which have been moved from
// by then. This relies on both being declared before `m_myPhone` and `m_tally`. The phone is fixed
// here, so a poll built before sign-in completes keeps an empty one and marks no option as the
// user's.
PollContent::PollContent(PollData poll, QString messageId, QColor textColor, double textScale,
                         std::shared_ptr<const MessageContentServices> services)
    : m_poll(std::move(poll)), m_messageId(std::move(messageId)), m_textColor(std::move(textColor)),
      m_textScale(textScale), m_services(std::move(services)),
      m_myPhone(m_services && m_services->myPhone ? m_services->myPhone() : QString()), m_tally(tally(m_poll)) {}

// Two passes, because a share needs the full total. Votes of 3, 1 and 0 give a total of 4 and
// shares of 0.75, 0.25 and 0. `shares` keeps one entry per option, so an option's index is valid
// in both lists.
PollContent::Tally PollContent::tally(const PollData &poll) {
    Tally result;
    for (const auto &option : poll.options) result.total += int(option.votes.size());
    for (const auto &option : poll.options)
        result.shares.append(result.total > 0 ? std::clamp(double(option.votes.size()) / result.total, 0.0, 1.0) : 0.0);
    return result;
}

bool PollContent::isMe(const QString &voterId, const QString &myPhone) {
    const QString mine = digitsOnly(myPhone);
    // Has to come before the comparison: a voter id without digits would otherwise equal an
    // unknown own phone and count as the user.
    if (mine.isEmpty()) return false;
    const QString voter = digitsOnly(voterId);
    if (voter == mine) return true;
    // "420123456789" and "123456789" match by their last 9 digits. Where either number is shorter
    // than 9, only full equality counts, so short numbers don't match by a common ending.
    return voter.size() >= kMeDigits && mine.size() >= kMeDigits && voter.right(kMeDigits) == mine.right(kMeDigits);
}

QStringList PollContent::shownVoters(const PollOption &option) {
    QStringList shown;
    QSet<QString> seen;
    for (const QString &voter : option.votes) {
        // Duplicates are found after reducing to digits, so one number written in two ways gives
        // one face. The order of the votes is kept, which decides who is among the first 12.
        const QString digits = digitsOnly(voter);
        if (seen.contains(digits)) continue;
        seen.insert(digits);
        shown.append(digits);
        if (shown.size() == kMaxVoterAvatars) break;
    }
    return shown;
}

// The user is checked first, so an own entry in the contact list doesn't replace "You". A contact
// with an empty name falls through to the digits.
QString PollContent::voterLabel(const QString &voterDigits, const QString &myPhone,
                                const MessageContentServices &services) {
    if (isMe(voterDigits, myPhone)) return chat_content_texts::kYou.in(services.strings);
    const auto person = services.personByPhone ? services.personByPhone(voterDigits) : std::nullopt;
    if (person && !person->name.isEmpty()) return person->name;
    return voterDigits;
}

QString PollContent::logLine(const QString &messageId, int total) {
    return QStringLiteral("[Velorin Poll] Building messageId=") + messageId + QStringLiteral(" totalVotes=") +
           QString::number(total);
}

// Looks through all votes, not just the voters shown, so the option is still marked when the user
// comes after the twelfth face. `index` must be a valid option index.
bool PollContent::isMineOption(int index) const {
    const auto &votes = m_poll.options.at(index).votes;
    return std::any_of(votes.begin(), votes.end(), [this](const QString &voter) { return isMe(voter, m_myPhone); });
}

// Empty before the first `layout`, and also for a poll without options. The rows of faces are not
// part of the boxes.
QList<QRect> PollContent::optionRects() const {
    QList<QRect> rects;
    for (const auto &option : m_options) rects.append(option.box);
    return rects;
}

QSize PollContent::layout(int maxWidth) {
    // Cleared before anything else, so a repeated layout doesn't add the boxes a second time and a
    // poll without options leaves none to tap.
    m_options.clear();
    const int width = std::min(maxWidth, kMaxWidth);
    // One branch is a temporary, so the expression yields a temporary in both cases; binding it to
    // a const reference keeps it alive to the end of the method.
    const auto &strings = m_services ? m_services->strings : AppLocalizations(AppLocalizationsEn());
    if (m_poll.options.isEmpty()) {
        const QFontMetrics metrics(contentFont(15, m_textScale, QFont::Normal, true));
        const QString text = chat_content_texts::kPollPrefix.in(strings) + m_poll.question + QLatin1Char('\n') +
                             chat_content_texts::kNoOptions.in(strings);
        // The height of 100000 stands for no limit: only the width makes the text wrap. `paint`
        // has to draw exactly this text in this font.
        m_question = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
        m_question.moveTopLeft({0, 0});
        return {std::min(width, m_question.width() + 1), m_question.height()};
    }
    qDebug().noquote() << logLine(m_messageId, m_tally.total);
    const QFontMetrics question(contentFont(17, m_textScale, QFont::Bold));
    m_question = question.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, m_poll.question);
    m_question = QRect(0, 0, width, m_question.height());
    int y = m_question.height() + kGap;
    for (int i = 0; i < m_poll.options.size(); ++i) {
        OptionLayout option;
        option.mine = isMineOption(i);
        // The user's own option is bold, and bold text is wider, so it is measured in bold too;
        // otherwise `paint` could need more lines than were reserved.
        const QFontMetrics text(contentFont(15, m_textScale, option.mine ? QFont::Bold : QFont::Normal));
        const int votes = int(m_poll.options.at(i).votes.size());
        int countWidth = 0;
        if (votes > 0) {
            const QFontMetrics count(contentFont(14, m_textScale, option.mine ? QFont::Bold : QFont::Normal));
            countWidth = count.horizontalAdvance(QString::number(votes)) + 1;
        }
        // The count takes its room from the text only when there are votes. At a width of 300 the
        // text gets 276, or 258 beside a count 10 px wide.
        const int textWidth = width - 2 * kBoxPad - (countWidth ? countWidth + kGap : 0);
        // The minimum of 1 keeps the wrapping width positive when the bubble is narrower than the
        // padding and count together.
        const QRect bounds = text.boundingRect(QRect(0, 0, std::max(1, textWidth), 100000), Qt::TextWordWrap,
                                               optionText(m_poll, i));
        const int top = y + kBoxPad;
        option.text = QRect(kBoxPad, top, textWidth, bounds.height());
        if (countWidth) option.count = QRect(width - kBoxPad - countWidth, top, countWidth, bounds.height());
        option.bar = QRect(kBoxPad, top + bounds.height() + kGap, width - 2 * kBoxPad, kBarHeight);
        // `QRect::bottom()` is the last row inside, hence the 1 added here and wherever `y` moves
        // on. A text 18 px high gives a box of 12 + 18 + 8 + 8 + 12 = 58.
        option.box = QRect(0, y, width, option.bar.bottom() + 1 + kBoxPad - y);
        y = option.box.bottom() + 1;
        if (votes > 0) {
            const int shown = int(shownVoters(m_poll.options.at(i)).size());
            // Each further face adds 16 px, its 24 less the overlap of 8: three faces take 56 px,
            // twelve take 200. There is at least one, since `votes` is above 0.
            const int rowWidth = kAvatarSize + (shown - 1) * (kAvatarSize - kAvatarOverlap);
            // The faces stand below the box, so a tap on them casts no vote.
            option.voters = QRect(0, y + kVotersAbove, rowWidth, kAvatarSize);
            y = option.voters.bottom() + 1;
        }
        y += kGap;
        m_options.append(option);
    }
    if (m_tally.total > 0) {
        const QFontMetrics total(contentFont(12, m_textScale));
        m_total = QRect(0, y, width, total.height());
        y = m_total.bottom() + 1;
    } else {
        // The empty rect wipes a total left by an earlier layout, and `paint` skips it as invalid.
        // Each option ended with a gap; with no total line after it, the last one is taken back so
        // the content doesn't end in blank space.
        m_total = QRect();
        y -= kGap;
    }
    return {width, y};
}

// Uses the same `shownVoters` as `layout`, so the faces fit the reserved row. They are drawn from
// left to right, each covering the edge of the one before.
void PollContent::paintVoters(QPainter &painter, const PollOption &option, const QRect &row) const {
    const QStringList voters = shownVoters(option);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The photo is requested in device pixels, so it stays sharp on dense screens: 24 at a ratio
    // of 2 asks for 48.
    const int sizePx = int(std::ceil(kAvatarSize * ratio));
    for (int i = 0; i < voters.size(); ++i) {
        const QRectF circle(row.left() + i * (kAvatarSize - kAvatarOverlap), row.top(), kAvatarSize, kAvatarSize);
        std::optional<QString> photoUrl;
        if (isMe(voters.at(i), m_myPhone)) {
            if (m_services && m_services->myPhotoUrl) photoUrl = m_services->myPhotoUrl();
        } else if (m_services && m_services->personByPhone) {
            if (const auto person = m_services->personByPhone(voters.at(i))) photoUrl = person->photoUrl;
        }
        QPixmap photo;
        if (photoUrl && m_services && m_services->avatarPhotos) {
            // The user's photo is requested under the digits of the own phone, not those of the
            // vote. The two may differ by a country prefix, and `isMe` accepts both forms.
            const QString owner = isMe(voters.at(i), m_myPhone) ? digitsOnly(m_myPhone) : voters.at(i);
            photo = m_services->avatarPhotos->photo(owner, *photoUrl, sizePx);
        }
        // Covers a missing address, a missing photo store and a photo it doesn't have. The
        // placeholder brings its own ring, so the rest of the step is skipped.
        if (photo.isNull()) {
            painter.drawImage(circle.topLeft(), placeholderAvatar(ratio));
            continue;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kAvatarRing));
        painter.drawEllipse(circle);
        const QRectF inner = circle.adjusted(2, 2, -2, -2);
        // The save and restore keep the round clip to this face; without them the next one would
        // be cut by it.
        painter.save();
        QPainterPath clip;
        clip.addEllipse(inner);
        painter.setClipPath(clip);
        painter.drawPixmap(inner, photo, QRectF(photo.rect()));
        painter.restore();
    }
}

// Only the top left of `rect` is used; widths and wrapping come from the last `layout`, so a
// change of width needs a new layout first.
void PollContent::paint(QPainter &painter, const QRect &rect) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &strings = m_services ? m_services->strings : AppLocalizations(AppLocalizationsEn());
    const QPoint origin = rect.topLeft();
    if (m_poll.options.isEmpty()) {
        painter.setFont(contentFont(15, m_textScale, QFont::Normal, true));
        painter.setPen(m_textColor);
        painter.drawText(m_question.translated(origin), Qt::AlignLeft | Qt::TextWordWrap,
                         chat_content_texts::kPollPrefix.in(strings) + m_poll.question + QLatin1Char('\n') +
                             chat_content_texts::kNoOptions.in(strings));
        painter.restore();
        return;
    }
    const QColor blue = QColor::fromRgba(kBlue);
    painter.setFont(contentFont(17, m_textScale, QFont::Bold));
    painter.setPen(m_textColor);
    painter.drawText(m_question.translated(origin), Qt::AlignLeft | Qt::TextWordWrap, m_poll.question);
    for (int i = 0; i < m_options.size(); ++i) {
        const OptionLayout &option = m_options.at(i);
        const PollOption &data = m_poll.options.at(i);
        QPainterPath box;
        // The inset of half a pixel puts the middle of the 1 px outline on pixel centres, so it
        // stays crisp instead of spreading over two rows.
        box.addRoundedRect(QRectF(option.box.translated(origin)).adjusted(0.5, 0.5, -0.5, -0.5), kBoxRadius,
                           kBoxRadius);
        painter.fillPath(box, option.mine ? withAlpha(blue, 0.15) : withAlpha(Qt::white, 0.05));
        painter.setPen(option.mine ? QPen(blue, 2) : QPen(withAlpha(Qt::white, 0.1), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(box);

        painter.setFont(contentFont(15, m_textScale, option.mine ? QFont::Bold : QFont::Normal));
        painter.setPen(m_textColor);
        painter.drawText(option.text.translated(origin), Qt::AlignLeft | Qt::TextWordWrap, data.text);
        if (option.count.isValid()) {
            painter.setFont(contentFont(14, m_textScale, option.mine ? QFont::Bold : QFont::Normal));
            painter.setPen(option.mine ? blue : withAlpha(m_textColor, 0.7));
            painter.drawText(option.count.translated(origin), Qt::AlignRight | Qt::AlignTop,
                             QString::number(data.votes.size()));
        }
        const QRectF bar(option.bar.translated(origin));
        QPainterPath track;
        track.addRoundedRect(bar, kBarHeight / 2.0, kBarHeight / 2.0);
        painter.fillPath(track, withAlpha(Qt::white, 0.1));
        // The filled part is the share of the full track: 0.75 of a 276 px bar is 207 px. At 0
        // only the track is drawn.
        const double share = m_tally.shares.value(i);
        if (share > 0) {
            QPainterPath filled;
            filled.addRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * share, bar.height()), kBarHeight / 2.0,
                                  kBarHeight / 2.0);
            painter.fillPath(filled, option.mine ? blue : withAlpha(blue, 0.4));
        }
        if (option.voters.isValid()) paintVoters(painter, data, option.voters.translated(origin));
    }
    if (m_total.isValid()) {
        painter.setFont(contentFont(12, m_textScale));
        painter.setPen(withAlpha(m_textColor, 0.5));
        painter.drawText(m_total.translated(origin), Qt::AlignLeft | Qt::AlignVCenter,
                         chat_content_texts::kTotalVotes.in(strings) + QString::number(m_tally.total));
    }
    painter.restore();
}

// `at` is relative to the content, like the boxes, so nothing is translated here. The option is
// reported by its id, not its position. Taps on the question, the gaps or the total hit no box and
// do nothing.
void PollContent::tap(QPoint at, const BubbleActions &actions) const {
    for (int i = 0; i < m_options.size(); ++i) {
        if (!m_options.at(i).box.contains(at)) continue;
        if (actions.onVote) actions.onVote(m_messageId, m_poll.options.at(i).id);
        return;
    }
}

} // namespace velorin
