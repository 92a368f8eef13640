#include "chat_program.h"

#include "support/pixel_colours.h"
#include "support/wait_for.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QImage>


namespace velorin::host {

namespace {

// The input field's first line stands this far above the window's bottom.
constexpr int kFieldFromBottom = 40;
// Where the quick reactions are looked for: rows around that line, and the
// sheet's half width around the window's middle.
constexpr int kBand = 12;
constexpr int kSheetHalf = 260;
// From an emoji's left edge into it.
constexpr int kIntoEmoji = 8;
// The emoji panel's ground, and how near a pixel's channels come to it.
constexpr QRgb kPanelGround = 0xFF1C1C1E;
constexpr int kGroundTolerance = 3;

} // namespace

QRect ChatProgram::chatArea() const {
    // The chat's pane stands right of the list in the wide layout.
    const QRect window = windowArea();
    return window.width() >= 800 ? window.adjusted(listArea().width(), 0, 0, 0) : window;
}

std::optional<QRect> ChatProgram::lookFor(const QString &phrase, const QString &name, const QRect &area, Ink ink,
                                          std::chrono::milliseconds limit) {
    // Read again only once the window shows something new.
    std::optional<QRect> found;
    waitForScreen(
        [&] {
            const QString shot = saveScreenAs(name);
            return !shot.isEmpty() && (found = findPhrase(wordsOnScreen(shot, area, ink), phrase)).has_value();
        },
        limit);
    return found;
}

QList<QRect> ChatProgram::lookForAll(const QStringList &phrases, const QString &name, const QRect &area) {
    QList<QRect> found;
    waitForScreen(
        [&] {
            found.clear();
            const QString shot = saveScreenAs(name);
            if (shot.isEmpty()) return false;
            const auto words = wordsOnScreen(shot, area);
            for (const auto &phrase : phrases) {
                const auto at = findPhrase(words, phrase);
                if (!at) return false;
                found.append(*at);
            }
            return true;
        },
        kReadLimit);
    if (found.size() != phrases.size()) return {};
    return found;
}

bool ChatProgram::openChat(const QString &title, const QString &shown, const QString &name) {
    // A row read while the list still moves (a chat rising to the top on a
    // new message) hands the click to its neighbour, whose chat never shows
    // `shown`: a click that opened nothing of it is given again.
    for (int click = 0; click < kClicks; ++click) {
        const auto tile = lookFor(title, name + QStringLiteral("_list"), listArea());
        if (!tile) return false;
        const QString again = saveScreenAs(name + QStringLiteral("_list_still"));
        const auto still = again.isEmpty() ? std::nullopt : findPhrase(wordsOnScreen(again, listArea()), title);
        if (still && (still->center() - tile->center()).manhattanLength() <= kBand) {
            clickAt(tile->center());
            if (lookFor(shown, name, chatArea(), Ink::Light, kReadLimit / 2)) return true;
        }
    }
    return false;
}

std::optional<QRect> ChatProgram::openSheet(const QString &phrase, const QString &name) {
    const QDeadlineTimer deadline(kReadLimit);
    while (!deadline.hasExpired()) {
        const auto at = lookFor(phrase, name + QStringLiteral("_bubble"), chatArea());
        if (!at) return std::nullopt;
        rightClickAt(at->center());
        if (const auto reply = lookFor(kReplyRow, name, windowArea())) return reply;
    }
    return std::nullopt;
}

// Only the first row's spot is read: the reply banner that a choice opens
// says "Reply to:" elsewhere.
bool ChatProgram::chooseFromSheet(const QString &phrase, const QRect &firstRow, const QString &name) {
    const auto row = lookFor(phrase, name, windowArea());
    if (!row) return false;
    clickAt(row->center());
    const QRect spot = firstRow.adjusted(-kBand, -kBand, kBand, kBand);
    return test::waitUntil([&] { return !shows(kReplyRow, name + QStringLiteral("_gone"), spot); }, kReadLimit);
}

void ChatProgram::rightClickAt(const QPoint &at) {
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                        QStringLiteral("click"), QStringLiteral("3")});
}

void ChatProgram::clickField() {
    const QRect area = chatArea();
    clickAt(QPoint(area.center().x(), area.bottom() - kFieldFromBottom));
}

std::optional<QPoint> ChatProgram::firstColouredAround(const QString &screenshot, int y) const {
    const QImage screen(screenshot);
    const QRect window = windowArea();
    std::optional<QPoint> found;
    for (int row = y - kBand; row <= y + kBand; ++row)
        for (int x = window.center().x() - kSheetHalf; x <= window.center().x() + kSheetHalf; ++x) {
            const QColor colour = screen.pixelColor(x, row);
            if (colour.hsvSaturation() > 150 && colour.value() > 150) {
                if (!found || x < found->x()) found = QPoint(x + kIntoEmoji, row);
                break;
            }
        }
    return found;
}

std::optional<QPoint> ChatProgram::emojiButton(const QString &shot) const {
    const QRect area = chatArea();
    const QRect row(area.left(), area.bottom() - kInputRowHeight, area.width(), kInputRowHeight);
    const auto action = rightmostIcon(shot, row);
    if (!action) return std::nullopt;
    return rightmostIcon(shot, QRect(row.left(), row.top(), action->x() - 24 - row.left(), row.height()));
}

QRect ChatProgram::panelArea() const {
    const QRect area = chatArea();
    return QRect(area.left(), area.bottom() - kPanelHeight + 1, area.width(), kPanelHeight);
}

bool ChatProgram::panelOpen(const QString &screenshot) const {
    const QImage screen(screenshot);
    const QRect part = panelArea().intersected(screen.rect());
    if (part.isEmpty()) return false;
    qint64 ground = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            if (test::nearColour(screen.pixel(x, y), kPanelGround, kGroundTolerance)) ++ground;
        }
    return ground * 2 > qint64(part.width()) * part.height();
}

std::optional<test::SimulatedDevice::Received> ChatProgram::receivedWithText(std::size_t contactIndex,
                                                                             const QString &text) {
    std::optional<test::SimulatedDevice::Received> found;
    test::waitUntil(
        [&] {
            for (const auto &message : receivedFromUser(contactIndex))
                if (message.text == text) found = message;
            return found.has_value();
        },
        kReadLimit);
    return found;
}

} // namespace velorin::host
