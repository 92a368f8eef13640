#pragma once

#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace velorin {

class AiOnlineIndicator;
class AiShortcutButton;
class Providers;
class VelorinApp;

// The row at the top of the chat list: the title with the traffic and sync
// indicators, the AI shortcut and AI status while AI is available to the
// user, and the search and settings buttons.
class MainScreenHeader : public QWidget {
    Q_OBJECT
public:
    // `providers` and `root` outlive the header.
    MainScreenHeader(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);

    // The search button shows a close symbol while the search is open.
    void setSearchOpen(bool open);
    // The AI shortcut and status exist only while this is true.
    void setAiAvailable(bool available);
    bool hasAiControls() const { return m_aiShortcut != nullptr; }

Q_SIGNALS:
    void searchToggled();
    void settingsRequested();

private:
    Providers &m_providers;
    VelorinApp &m_root;
    QHBoxLayout *m_row;
    int m_aiSlot;
    AiShortcutButton *m_aiShortcut = nullptr;
    AiOnlineIndicator *m_aiStatus = nullptr;
    QToolButton *m_search;
};

} // namespace velorin
