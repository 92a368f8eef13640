#pragma once

#include <QColor>
#include <QHash>
#include <QString>

namespace velorin {

// The background of a chat row, by the first state that holds: chosen for a
// share, the chat open in the wide layout's pane, hovered (wide layout
// only), its menu open, else none. A change fades over 180 ms.
class ContactTileHighlight {
public:
    static constexpr qint64 kFadeMs = 180;

    enum class State { none, menuOpen, hovered, selectedChat, shareSelected };
    struct Colors {
        QColor fill;
        QColor border;
    };

    static State stateOf(bool shareSelected, bool openInPane, bool hovered, bool menuOpen);
    static Colors colorsOf(State state);

    // The colours of the chat's row at `nowMs` when its state is `state`; a
    // state that differs from the last one asked for the chat starts a fade.
    Colors colorsAt(const QString &phone, State state, qint64 nowMs);
    bool isFading(qint64 nowMs) const;

private:
    struct Fade {
        State from = State::none;
        State to = State::none;
        qint64 startedMs = 0;
    };

    QHash<QString, Fade> m_fades;
};

} // namespace velorin
