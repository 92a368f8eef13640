#pragma once

#include "core/utils/ui_timer.h"
#include "models/contact.h"
#include "ui/main/chat_list/presence_requester.h"

#include <QList>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace velorin {

class AnimatedContactList;
struct ChatListChange;
class ChatSyncService;
class ContactSearchField;
class FlyingNetwork;
class MainScreenHeader;
class Providers;
class ShareHeader;
class SyncNoticeTracker;
class TextEditingController;
class VelorinApp;

// The chat list screen: the wallpaper with the moving network under a dark
// veil, the header (or the share header while something shared waits to be
// sent), the optional search, the list and the floating add or send button.
// While it exists it asks for the contacts' presence every 30 s, follows
// whether AI is available to the user and tells how a history sync with the
// phone ended. Built anew each time the shell changes its layout.
class AppMainScreen : public QWidget {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds fadeInDelay{60};
        std::chrono::milliseconds fadeIn{1000};
        std::chrono::milliseconds presenceInterval = PresenceRequester::kInterval;
        UiTimerSource timers = qtTimerSource();
    };

    static constexpr int kNetworkNodes = 50;
    static constexpr int kWideDrawerWidth = 400;
    static constexpr double kNarrowDrawerShare = 0.75;

    // `providers` and `root` outlive the screen.
    AppMainScreen(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);
    AppMainScreen(Providers &providers, VelorinApp &root, Timing timing, QWidget *parent = nullptr);
    ~AppMainScreen() override;

    bool isSearchOpen() const { return m_searchOpen; }
    // Opens the search, or closes it and forgets its query.
    void toggleSearch();
    TextEditingController *searchController() const { return m_search; }
    void openSettingsDrawer();
    // Sends the share to the chosen chats and ends share mode.
    void performShare();

    bool isAiAvailable() const { return m_aiAvailable; }
    // The text shown instead of the list; empty while chats are listed.
    QString listText() const;
    // Null while no chat is listed.
    AnimatedContactList *contactList() const { return m_list; }
    // The add button, the send button, or null.
    QWidget *floatingButton() const { return m_floating; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void listenToChats();
    void fadeInNetwork();
    void listenToSync();
    void onSyncChanged();
    void showSyncInterrupted();
    void startPresenceAndAi();
    void setAiAvailable(bool available);

    void refreshMode();
    void refreshList();
    // False when the change needs the whole list filtered again.
    bool applyInPlace(const ChatListChange &change);
    void refreshFloatingButton();
    void placeLayers();

    Providers &m_providers;
    VelorinApp &m_root;
    Timing m_timing;
    TextEditingController *m_search;
    bool m_searchOpen = false;
    bool m_aiAvailable = false;

    FlyingNetwork *m_network;
    QWidget *m_veil;
    QWidget *m_content;
    QVBoxLayout *m_column;
    MainScreenHeader *m_header = nullptr;
    ShareHeader *m_shareHeader = nullptr;
    ContactSearchField *m_searchField = nullptr;
    QStackedWidget *m_listArea;
    QWidget *m_loading;
    QLabel *m_message;
    QWidget *m_listPage;
    AnimatedContactList *m_list = nullptr;
    QWidget *m_floating = nullptr;

    // The chat list has been read.
    bool m_chatsRead = false;
    std::optional<QString> m_loadError;
    std::unique_ptr<PresenceRequester> m_presence;
    std::shared_ptr<ChatSyncService> m_sync;
    std::unique_ptr<SyncNoticeTracker> m_syncNotices;
};

} // namespace velorin
