/*
 * Picks the highlight colours of a chat row and fades between them when its state changes. The
 * caller reduces its flags to one state with stateOf, then asks colorsAt on each paint; that call
 * also records the change, per phone, and isFading tells whether another frame is needed. Both
 * take the time from the caller, so the values must come from one clock.
 */
#include "ui/main/chat_list/contact_tile_highlight.h"

#include "ui/main/chat_list/contact_tile_painter.h"
#include "ui/theme/theme_constants.h"

namespace velorin {

namespace {

QColor blend(const QColor &from, const QColor &to, double t) {
    const auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

} // namespace

ContactTileHighlight::State ContactTileHighlight::stateOf(bool shareSelected, bool openInPane, bool hovered,
                                                          bool menuOpen) {
    if (shareSelected) return State::shareSelected;
    if (openInPane) return State::selectedChat;
    if (hovered) return State::hovered;
    if (menuOpen) return State::menuOpen;
    return State::none;
}

ContactTileHighlight::Colors ContactTileHighlight::colorsOf(State state) {
    // White with zero alpha, so a fade to or from the white menu fill changes only its alpha and
    // doesn't pass through grey.
    const QColor none = withAlpha(Qt::white, 0);
    switch (state) {
    case State::shareSelected:
        return {withAlpha(QColor::fromRgba(kPrimaryColor), 0.25), QColor::fromRgba(kPrimaryColor)};
    case State::selectedChat:
        return {QColor::fromRgba(ContactTilePainter::kSelectedChatFill), withAlpha(QColor::fromRgba(kLightBlue), 0.6)};
    case State::hovered:
        return {QColor::fromRgba(kHoverFill), none};
    case State::menuOpen:
        return {withAlpha(Qt::white, 0.08), none};
    case State::none:
        break;
    }
    return {none, none};
}

ContactTileHighlight::Colors ContactTileHighlight::colorsAt(const QString &phone, State state, qint64 nowMs) {
    auto found = m_fades.find(phone);
    // A row seen for the first time shows its state at once.
    if (found == m_fades.end()) found = m_fades.insert(phone, Fade{state, state, nowMs - kFadeMs});
    // The state last asked for becomes the starting point, and the clock restarts at this call.
    if (found->to != state) *found = Fade{found->to, state, nowMs};
    // 45 ms into a fade t is 0.25, so a menu fill coming from none has alpha 0.25 * 0.08 = 0.02.
    // The bound keeps t at 0 if `nowMs` lies before the start.
    const double t = qBound(0.0, double(nowMs - found->startedMs) / double(kFadeMs), 1.0);
    if (t >= 1.0) return colorsOf(state);
    const auto from = colorsOf(found->from);
    const auto to = colorsOf(found->to);
    return {blend(from.fill, to.fill, t), blend(from.border, to.border, t)};
}

bool ContactTileHighlight::isFading(qint64 nowMs) const {
    // A phone's first entry is backdated by the full fade time, so it doesn't count as fading
    // here.
    for (const auto &fade : m_fades)
        if (nowMs - fade.startedMs < kFadeMs) return true;
    return false;
}

} // namespace velorin
