#pragma once

#include "models/contact.h"

#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace velorin {

class AppMainScreen;
class Navigator;
class Providers;
class VelorinApp;

// The signed-in screen: the chat list alone in a narrow window; from 800
// logical px on, the list in a 440 px column beside a pane showing the chat.
// Crossing 800 builds the list anew in its new place. The pane keeps its own
// page stack and starts empty every time the wide layout is entered; each
// later change of the selected chat replaces its whole stack.
//
// Only a chat actually on screen is marked as shown (the notification gate
// asks): a selection marks it while the pane shows it and the shell is in
// view (not behind the lock screen or another page; it is marked when the
// shell comes back), and the narrow layout opens a chat from outside the
// list as a page of its own instead.
class ResponsiveMainShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideWidth = 800;
    static constexpr int kListWidth = 440;

    // `providers` and `root` outlive the shell.
    ResponsiveMainShell(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);
    ~ResponsiveMainShell() override;

    // Whether the window holding `widget` is wide enough for two panes.
    static bool isWide(const QWidget *widget);

    // The shell that holds `widget`, or null.
    static ResponsiveMainShell *of(const QWidget *widget);

    // Shows the chat as the layout of the moment does: selected into the pane
    // when wide, else as a page pushed on the root navigator.
    void openChat(const Contact &contact);

    bool isTwoPane() const { return m_chatPane != nullptr; }
    // Null until the shell has been laid out once.
    AppMainScreen *mainScreen() const { return m_mainScreen; }
    // Null in the narrow layout.
    Navigator *chatPane() const { return m_chatPane; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(bool twoPane);
    void showSelectedChat();

    Providers &m_providers;
    VelorinApp &m_root;
    QHBoxLayout *m_row;
    std::optional<bool> m_builtTwoPane;
    AppMainScreen *m_mainScreen = nullptr;
    QWidget *m_divider = nullptr;
    Navigator *m_chatPane = nullptr;
};

} // namespace velorin
