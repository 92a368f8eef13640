#pragma once

#include "models/contact.h"
#include "models/message.h"
#include "ui/chat/search/chat_search_state.h"

#include <QWidget>

#include <chrono>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace velorin {

class AppScreenState;
class BusySpinner;
class CalendarHelper;
class ChatHeader;
class ChatSearchBar;
class ChatScrollToBottomFab;
class ChatTopPinnedBar;
class KeyChangeBanner;
class OfflineOutboxBanner;
class ChatInputBar;
class ChatMediaSender;
class ChatViewers;
class DefaultMessageRepository;
class FlyingNetwork;
class MediaCache;
class MessageListModel;
class MessageJumper;
class MessageListView;
class MessageRowPainter;
class NotificationHelper;
class TextEditingController;
class VideoFrameExtractor;
class Providers;
class VelorinApp;
class WebSocketManager;
struct BubbleActions;
struct MessageContentServices;
struct MessageMediaServices;
struct TypingUpdate;
struct UserStatusUpdate;

// The conversation with one chat, a person or a group (its room id as the
// contact's phone). It fills the wide layout's pane or is a page of its own
// on the root navigator.
//
// While it is shown it names its chat as the one on screen (the transport's
// current chat room and the window state), marks the chat read and removes
// its notification: when it appears, when the program returns to the
// foreground, and once more when it closes, where it releases both marks
// only while they still name this chat (the next chat of the pane appears
// before this one closes). It follows the peer's typing and presence, and
// turns every action of its rows and of the input bar into one call on the
// repositories, the transport or a dialog; the results come back through
// the message list.
class ChatScreen : public QWidget {
    Q_OBJECT
public:
    // In the wide layout's pane, back clears the pane's selection; as a page,
    // back pops it.
    enum class Placement { pane, page };

    ChatScreen(Providers &providers, VelorinApp &root, Contact contact, Placement placement, QWidget *parent = nullptr);
    ~ChatScreen() override;

    // Pushes a chat page on the root navigator.
    static ChatScreen *push(Providers &providers, VelorinApp &root, const Contact &contact);

    const Contact &contact() const { return m_contact; }
    // The contact's phone as the contact list stores it.
    const QString &roomId() const { return m_contact.phone; }
    bool isGroup() const;

    // What the input bar uses. Replying and editing exclude each other:
    // choosing one drops the other.
    const std::optional<Message> &replyingTo() const { return m_replyingTo; }
    const std::optional<Message> &editingMessage() const { return m_editingMessage; }
    void startReply(const Message &message);
    void startEdit(const Message &message);
    void cancelReply();
    void cancelEdit();
    // Sends text with the chosen reply; a reply scrolls to the newest end.
    void send(const QString &text);
    void saveEdit(const QString &messageId, const QString &newText);
    void typingChanged(bool isTyping);
    // Puts the input bar under the message list.
    void setInputBar(QWidget *inputBar);

    // Leaves the group after the question: the leave is sent now or queued
    // until the connection is back, then the group is removed here.
    void leaveGroup();
    // Through the call manager, which refuses while a call exists.
    void startCall(bool video);
    // Back: closes the pane's chat or pops the page.
    void goBack();

    // Scrolls to a message of the chat and highlights it (quotes, the pinned
    // bar and the search use it).
    void jumpToMessage(const QString &messageId);
    // The search: the bar shows or goes (clearing the query and the matches),
    // and the steps move cyclically through the matches, newest first; Enter
    // in the search field is the next step. A new query marks its newest
    // match without moving the list.
    void toggleSearch();
    void nextResult();
    void previousResult();
    bool isSearching() const { return m_isSearching; }
    const ChatSearchState &search() const { return m_search; }
    TextEditingController *searchController() const { return m_searchController; }
    MessageJumper *jumper() const { return m_jumper; }
    ChatHeader *header() const { return m_header; }
    ChatTopPinnedBar *pinnedBar() const { return m_pinnedBar; }
    KeyChangeBanner *keyChangeBanner() const { return m_keyBanner; }
    OfflineOutboxBanner *outboxBanner() const { return m_outboxBanner; }
    ChatScrollToBottomFab *scrollToBottomFab() const { return m_scrollFab; }

    bool isPeerTyping() const { return m_isPeerTyping; }
    const std::optional<QString> &typingPhone() const { return m_typingPhone; }
    bool isPeerOnline() const { return m_isPeerOnline; }
    bool showsKeyChangeBanner() const { return m_showKeyChangeBanner; }
    MessageListModel *listModel() const { return m_model; }
    MessageListView *listView() const { return m_view; }
    MessageRowPainter *rowPainter() const { return m_painter.get(); }
    // The centred indicator shown until the first page of the chat is read.
    BusySpinner *loadingIndicator() const { return m_loading; }
    // The sends of media, files and the location; dropped files go there too.
    ChatMediaSender *mediaSender() const { return m_media; }

Q_SIGNALS:
    void replyTargetChanged();
    void editTargetChanged();
    // The typing, presence or key-change state changed.
    void peerStateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    ChatHeader *buildHeader();
    void updateHeader();
    void buildFinders();
    void searchQueryChanged();
    QCoro::Task<void> runSearch(quint64 number, QString query);
    QCoro::Task<void> refreshPinned();
    void createPoll();
    void createEvent();
    // The group dialogs, over the group's members as this device knows them.
    QStringList memberIds() const;
    void addMembers();
    void showMembers();
    void editGroup();
    void showSafetyNumber();
    // The safety-number dialog; confirmed numbers hide the key-change strip.
    QCoro::Task<void> checkSafetyNumber();
    ChatInputBar *buildInputBar();
    ChatMediaSender *buildMediaSender();
    std::shared_ptr<const MessageMediaServices> mediaServices();
    // The pager, viewers and galleries of this chat, built once.
    std::shared_ptr<ChatViewers> viewers();
    std::shared_ptr<const MessageContentServices> contentServices();
    void showNotice(const QString &text, std::chrono::milliseconds shown = std::chrono::milliseconds(4000));
    void buildList();
    BubbleActions rowActions();
    void markAsVisibleChat();
    void consumeUnreadForThisRoom();
    void onTyping(const TypingUpdate &update);
    void onStatus(const UserStatusUpdate &update);
    void askKeyChange();
    void updateTypingRow();
    void updateEmptyText();
    // The pinned bar floats over the list's top edge, the newest button over
    // the column at its corner of the body.
    void placePinnedBar();
    void placeScrollButton();
    void copyText(const QString &text);
    void openLink(const QString &link);
    // The row of the user's new message is painted before its store
    // returns; the store tells the row how it ended.
    void showAndStore(Message message);
    QCoro::Task<void> runLeaveGroup();
    QCoro::Task<void> runKeyChangeQuestion();

    Providers &m_providers;
    VelorinApp &m_root;
    Contact m_contact;
    Placement m_placement;
    QString m_myPhone;
    std::shared_ptr<WebSocketManager> m_wsManager;
    std::shared_ptr<AppScreenState> m_appScreenState;
    std::shared_ptr<DefaultMessageRepository> m_messages;
    std::shared_ptr<NotificationHelper> m_notifications;
    std::shared_ptr<MediaCache> m_mediaCache;
    std::shared_ptr<ChatViewers> m_viewers;
    // One extractor for the bubbles' and the gallery's video stills, so one
    // video player at a time opens a video for either.
    std::shared_ptr<VideoFrameExtractor> m_videoFrames;
    // Events of the chat and days named in its messages go to the calendar through it.
    std::shared_ptr<CalendarHelper> m_calendar;

    FlyingNetwork *m_network = nullptr;
    QVBoxLayout *m_column = nullptr;
    ChatHeader *m_header = nullptr;
    ChatSearchBar *m_searchBar = nullptr;
    TextEditingController *m_searchController = nullptr;
    ChatTopPinnedBar *m_pinnedBar = nullptr;
    KeyChangeBanner *m_keyBanner = nullptr;
    OfflineOutboxBanner *m_outboxBanner = nullptr;
    ChatScrollToBottomFab *m_scrollFab = nullptr;
    MessageJumper *m_jumper = nullptr;
    QLabel *m_stateText = nullptr;
    BusySpinner *m_loading = nullptr;
    MessageListModel *m_model = nullptr;
    MessageListView *m_view = nullptr;
    std::unique_ptr<MessageRowPainter> m_painter;
    QWidget *m_inputBar = nullptr;
    ChatMediaSender *m_media = nullptr;

    std::optional<Message> m_replyingTo;
    std::optional<Message> m_editingMessage;
    bool m_isPeerTyping = false;
    std::optional<QString> m_typingPhone;
    bool m_isPeerOnline = false;
    bool m_showKeyChangeBanner = false;
    bool m_isSearching = false;
    ChatSearchState m_search;
    QString m_searchedText;
};

} // namespace velorin
