/*
 * Builds the page of one chat and connects its parts: header, search and pinned bars, banners,
 * message list and input bar. The constructor creates them in a fixed order, since later parts
 * take pointers to earlier ones. Gestures arrive as callbacks and go on to the message repository,
 * the media sender or a dialog; changes come back through the list model, the socket's event
 * streams and the screen's own signals, such as peerStateChanged. Asynchronous work may end after
 * the screen has closed, so callbacks hold either a QPointer to the screen or the shared objects
 * they need.
 */
#include "ui/chat/chat_screen.h"

#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "core/calendar_helper.h"
#include "core/config/map_hosts.h"
#include "core/crypto/encryption_key_manager.h"
#include "core/phone_utils.h"
#include "core/utils/async.h"
#include "core/utils/http_client.h"
#include "core/utils/text_editing_controller.h"
#include "core/utils/ui_timer.h"
#include "data/local/group_members_cache.h"
#include "data/local/media_cache.h"
#include "data/services/custom_keyboard_target.h"
#include "data/repository/default_contact_repository.h"
#include "data/repository/default_message_repository.h"
#include "data/services/link_preview_fetcher.h"
#include "data/services/url_image_loader.h"
#include "infra/call/call_manager.h"
#include "infra/desktop/notification_helper.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_events.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "l10n/chat_content_texts.h"
#include "l10n/chat_texts.h"
#include "l10n/contact_texts.h"
#include "state/app_screen_state.h"
#include "state/session_notifier.h"
#include "data/services/media_outbox.h"
#include "models/wire_text.h"
#include "ui/chat/banners/chat_scroll_to_bottom_fab.h"
#include "ui/chat/banners/key_change_banner.h"
#include "ui/chat/banners/offline_outbox_banner.h"
#include "ui/chat/bubble/bubble_content.h"
#include "ui/chat/chat_group_leave.h"
#include "ui/chat/chat_media_sender.h"
#include "ui/chat/content/content_images.h"
#include "ui/chat/content/message_content_services.h"
#include "ui/chat/media/decoded_photo_cache.h"
#include "ui/chat/media/message_media_services.h"
#include "ui/chat/media/playing_voices.h"
#include "ui/chat/media/video_frame_extractor.h"
#include "ui/components/avatar_photos.h"
#include "ui/components/busy_spinner.h"
#include "ui/chat/media/qt_audio_player.h"
#include "ui/components/safe_file_opener.h"
#include "ui/chat/chat_screen_rules.h"
#include "ui/chat/dialogs/chat_dialog_helper.h"
#include "ui/chat/header/chat_header.h"
#include "ui/chat/header/chat_header_helper.h"
#include "ui/chat/header/zoomed_photo.h"
#include "ui/chat/jump/message_jumper.h"
#include "ui/chat/pinned/chat_top_pinned_bar.h"
#include "ui/chat/search/chat_search_bar.h"
#include "ui/chat/input/chat_input_bar.h"
#include "ui/chat/list/message_list_model.h"
#include "ui/chat/list/message_list_view.h"
#include "ui/chat/list/message_row_painter.h"
#include "ui/chat/sticker_sender.h"
#include "ui/chat/viewers/chat_viewers.h"
#include "ui/components/dialogs/link_confirmation_dialog.h"
#include "ui/components/flying_network.h"
#include "ui/components/message_action_sheet.h"
#include "ui/components/navigator.h"
#include "ui/components/overlay_host.h"
#include "ui/main/chat_list/responsive_main_shell.h"
#include "ui/main/contacts/contact_actions.h"
#include "ui/main/contacts/contact_dialog_parts.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"
#include "velorin_app.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin chat]";

// Gives the input bar a task even when the sender is gone. It completes as soon as sendMediaBatch
// has started storing, not when the batch is stored.
QCoro::Task<void> sendBatchWhileShown(QPointer<ChatMediaSender> media, QStringList images, QStringList videos,
                                      QStringList gifs) {
    if (media) media->sendMediaBatch(std::move(images), std::move(videos), std::move(gifs));
    co_return;
}

// Unlike the batch above, this waits until sendFile is done, so the task ends once the file is
// stored or turned down. A sender that is already gone ends it without an error.
QCoro::Task<void> sendFileWhileShown(QPointer<ChatMediaSender> media, QString file) {
    if (!media) co_return;
    co_await media->sendFile(std::move(file));
}

constexpr int kNetworkNodes = 50;
constexpr double kStateTextSize = 15;
constexpr int kLoadingSize = 32;
constexpr std::chrono::milliseconds kScrollToNewest{300};
constexpr std::chrono::milliseconds kCopiedNotice{1000};
// The gallery's tiles are at most 160 px on a 2× screen.
constexpr int kGalleryStillWidth = 320;

// A coroutine of its own, so that a plain lambda can return a finished task with no picture in it.
QCoro::Task<std::optional<QImage>> noStill() {
    co_return std::nullopt;
}
const QString kGroupPrefix = QStringLiteral("group_");

// Stores a message whose row is on screen already, and tells the row how
// the store ended; a failure is left to the caller's log too.
QCoro::Task<void> storeShownMessage(std::shared_ptr<DefaultMessageRepository> messages,
                                    QPointer<MessageListModel> model, Message message) {
    // Copied first, because the message is moved into the repository call and the row still has to
    // be found by its id afterwards.
    const QString id = message.id;
    // The exception is kept rather than handled in the catch, so the row is told about the failure
    // before it is thrown on to the caller.
    std::exception_ptr failure;
    try {
        auto stored = co_await messages->storeAndSend(std::move(message));
        Q_UNUSED(stored);
    } catch (...) {
        failure = std::current_exception();
    }
    // The model goes away with the screen, while the store runs on through the shared repository.
    // Without a model there is no row left to tell.
    if (model) {
        if (failure) model->sendingFailed(id);
        else model->sendingStored(id);
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace

// The initializers fetch the shared services before the body runs, because buildHeader already
// reaches for several of them: through viewers() it uses the message repository, the media cache
// and the video frame extractor.
ChatScreen::ChatScreen(Providers &providers, VelorinApp &root, Contact contact, Placement placement, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root), m_contact(std::move(contact)), m_placement(placement),
      m_myPhone(providers.session()->state().get().phone), m_wsManager(providers.webSocketManager()),
      m_appScreenState(providers.appScreenState()), m_messages(providers.messageRepository()),
      m_notifications(providers.notificationHelper()), m_mediaCache(providers.mediaCache()),
      m_videoFrames(std::make_shared<VideoFrameExtractor>()),
      m_calendar(std::make_shared<CalendarHelper>(*providers.platform().fileOpener, providers.platform().paths)) {
    setObjectName(QStringLiteral("chatScreen"));
    auto settings = m_providers.uiSettings();
    m_network = new FlyingNetwork(settings->networkTheme().get(), kNetworkNodes, this);
    // The background animation lies under the whole page. It lets mouse events through and is
    // lowered, so it neither takes clicks nor covers the other children.
    m_network->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_network->lower();

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_header = buildHeader();
    page->addWidget(m_header);
    // Everything below the header goes into this inner column: search bar, key banner, outbox
    // banner, list and input bar, from top to bottom in the order they are added.
    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    page->addLayout(m_column, 1);
    // Must come before buildInputBar, whose callbacks copy the m_media pointer when they are made.
    // The header's location entry reads m_media at the click, so the header can be built earlier.
    m_media = buildMediaSender();
    // Runs before buildList, so the search bar and the banners stand above the list in the column,
    // and the pinned bar exists before the list's event filter can place it.
    buildFinders();
    buildList();
    MessageJumper::Hooks hooks;
    QPointer self(this);
    hooks.messageGone = [self] {
        if (!self) return;
        Snackbar notice;
        notice.text = chat_texts::kMessageGone.in(self->m_providers.platform().locale->strings());
        self->m_root.overlays()->showSnackbar(notice);
    };
    // Both the painter's mark and the repaint are needed: setting the id changes what a row looks
    // like, and the viewport update makes the change visible. An empty id takes the highlight off.
    hooks.highlight = [self](const std::optional<QString> &messageId) {
        if (!self) return;
        self->m_painter->setHighlightedMessageId(messageId);
        self->m_view->viewport()->update();
    };
    // Takes references to the view and the model, so it can be made only after buildList.
    m_jumper = new MessageJumper(*m_view, *m_model, m_messages->queriesFor(roomId()), std::move(hooks),
                                 qtTimerSource(), this);
    // The pinned bar lies over the list, so it is filled once the list is there.
    m_messages->queriesFor(roomId()).onChanged(this, [this] { detach(refreshPinned(), kTag); });
    detach(refreshPinned(), kTag);
    setInputBar(buildInputBar());

    connect(&settings->networkTheme(), &StateValueSignals::changed, this,
            [this, settings] { m_network->setTheme(settings->networkTheme().get()); });
    connect(&settings->appWallpaper(), &StateValueSignals::changed, this, [this, settings] {
        // The header and search bar take the wallpaper's first color. constFirst needs a list that
        // is not empty, so a wallpaper must have at least one color.
        const QColor first = settings->appWallpaper().get().colors().constFirst();
        m_header->setBackgroundColor(first);
        m_searchBar->setBackgroundColor(first);
        update();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Coming back to the application counts as reading the chat, but just for a screen that is
        // visible. A hidden chat would otherwise mark its messages as read without having been
        // seen.
        if (state == Qt::ApplicationActive && isVisible()) markAsVisibleChat();
    });
    auto *events = m_wsManager->events();
    connect(events, &WebSocketEventStreams::typingUpdates, this, &ChatScreen::onTyping);
    connect(events, &WebSocketEventStreams::userStatusUpdates, this, &ChatScreen::onStatus);
    askKeyChange();
    setAcceptDrops(true);
}

ChatScreen::~ChatScreen() {
    // Closing: read once more, then release the marks unless another chat
    // has taken them meanwhile.
    consumeUnreadForThisRoom();
    m_appScreenState->clearCurrentChatRoom(roomId());
    m_appScreenState->clearChatDetail(roomId());
    // toggleSearch ends the search when the bar is closed; a screen destroyed with its search
    // still open has to do it here.
    if (m_isSearching) detach(m_messages->queriesFor(roomId()).endSearch(), kTag);
}

ChatScreen *ChatScreen::push(Providers &providers, VelorinApp &root, const Contact &contact) {
    // Placement::page goes with being on the navigator: goBack pops a page, but for a pane it
    // clears the selected contact.
    auto *screen = new ChatScreen(providers, root, contact, Placement::page);
    root.navigator()->push(screen);
    return screen;
}

bool ChatScreen::isGroup() const {
    // Either sign is enough. A contact whose phone is "group_42" is treated as a group even when
    // its isGroup flag is false.
    return m_contact.isGroup || m_contact.phone.startsWith(kGroupPrefix);
}

ChatHeader *ChatScreen::buildHeader() {
    QPointer self(this);
    // Wraps a member function in a callback that does nothing once the screen is gone. The
    // header's plain entries share it; those with arguments or a task to detach have their own
    // lambda.
    auto run = [self](void (ChatScreen::*action)()) {
        return [self, action] {
            if (self) (self->*action)();
        };
    };
    ChatHeaderIdentity identity;
    identity.name = m_contact.name;
    identity.roomId = roomId();
    identity.photoUrl = m_contact.photoUrl;
    identity.isGroup = isGroup();

    ChatHeaderActions actions;
    actions.onBack = run(&ChatScreen::goBack);
    auto loader = std::make_shared<UrlImageLoader>(m_mediaCache, m_providers.platform().endpoint);
    auto *overlays = m_root.overlays();
    // Holds the overlay host and the loader instead of the screen, so showing the photo reads
    // nothing from the chat.
    actions.onShowPhoto = [overlays, loader](const QString &photoUrl) {
        ZoomedPhoto::show(overlays->root(), loader, photoUrl);
    };
    actions.onPreviousResult = run(&ChatScreen::previousResult);
    actions.onNextResult = run(&ChatScreen::nextResult);
    actions.menu.onToggleSearch = run(&ChatScreen::toggleSearch);
    // The capture calls viewers() now, while the header is being built, and not at the click. The
    // lambda then shares ownership of the one ChatViewers object.
    actions.menu.onMediaGallery = [viewers = viewers()] { detach(viewers->openMediaGallery(), kTag); };
    actions.menu.onDocuments = [viewers = viewers()] { detach(viewers->openDocuments(), kTag); };
    actions.menu.onShareLocation = [self] {
        if (self) detach(self->m_media->shareLocation(), kTag);
    };
    // Calls are set for one-to-one chats only. The group entries and the safety number are split
    // the same way below, so some of the header's callbacks stay empty in either kind of chat.
    if (!isGroup()) {
        actions.onAudioCall = [self] {
            if (self) self->startCall(false);
        };
        actions.onVideoCall = [self] {
            if (self) self->startCall(true);
        };
    }
    if (isGroup()) {
        actions.menu.onCreatePoll = run(&ChatScreen::createPoll);
        actions.menu.onCreateEvent = run(&ChatScreen::createEvent);
        actions.menu.onLeaveGroup = run(&ChatScreen::leaveGroup);
        actions.menu.onAddMember = run(&ChatScreen::addMembers);
        actions.menu.onGroupMembers = run(&ChatScreen::showMembers);
        actions.menu.onGroupSettings = run(&ChatScreen::editGroup);
    } else {
        actions.menu.onSafetyNumber = run(&ChatScreen::showSafetyNumber);
    }

    ChatHeaderServices services;
    services.mediaCache = m_mediaCache;
    services.overlays = overlays;
    services.typography = m_root.typography();
    services.strings = m_providers.platform().locale->strings();
    auto *header = new ChatHeader(std::move(services), std::move(identity), std::move(actions), this);
    header->setBackgroundColor(m_providers.uiSettings()->appWallpaper().get().colors().constFirst());
    // With the header as the context object, the connection ends when the header is destroyed.
    // Typing, presence and key banner changes all pass through this one signal.
    connect(this, &ChatScreen::peerStateChanged, header, [this] { updateHeader(); });
    return header;
}

// Sends the header a complete state built from the members, so callers change the members first
// and then call this. It also moves the mark of the current search match in the list, which keeps
// the counter and the mark together.
void ChatScreen::updateHeader() {
    ChatHeaderState state;
    state.isOnline = m_isPeerOnline;
    state.isTyping = m_isPeerTyping;
    state.isSearching = m_isSearching;
    state.searchResultCount = int(m_search.results().size());
    state.searchResultIndex = m_search.index();
    // The painter does not exist until buildList has run, hence the null check. Comparing the ids
    // spares a repaint when typing or presence changed but the match did not.
    m_header->setState(state);
    // The list marks the current match.
    if (m_painter && m_painter->searchMatchId() != m_search.currentId()) {
        m_painter->setSearchMatchId(m_search.currentId());
        m_view->viewport()->update();
    }
}

void ChatScreen::buildFinders() {
    auto settings = m_providers.uiSettings();
    const AppLocalizations strings = m_providers.platform().locale->strings();
    m_searchController = new TextEditingController(QString(), this);
    m_searchController->setSingleLine(true);
    m_searchBar = new ChatSearchBar(m_searchController, *settings, *m_providers.customKeyboardTarget(),
                                    *m_root.typography(), strings, this);
    m_searchBar->setBackgroundColor(settings->appWallpaper().get().colors().constFirst());
    m_searchBar->hide();
    m_column->addWidget(m_searchBar);
    connect(m_searchController, &TextEditingController::changed, this, &ChatScreen::searchQueryChanged);
    // Enter in the field steps on as the header's down arrow does.
    connect(m_searchBar, &CustomKeyboardTextField::submitted, this, &ChatScreen::nextResult);

    // Not added to the column: placePinnedBar lays it over the list by hand, so it takes no space
    // from the other parts.
    m_pinnedBar = new ChatTopPinnedBar(*m_root.typography(), strings, this);
    QPointer self(this);
    m_pinnedBar->onJumpToMessage = [self](const QString &messageId) {
        if (self) self->jumpToMessage(messageId);
    };
    // Unpinning holds the repository and the room id instead of the screen, so an unpin that has
    // begun can finish after the chat closes.
    auto messages = m_messages;
    const QString room = roomId();
    m_pinnedBar->onUnpin = [messages, room](const QString &messageId) {
        detachHolding(messages, messages->togglePin(messageId, room, false), kTag);
    };

    m_keyBanner = new KeyChangeBanner(*m_root.typography(), strings, this);
    m_keyBanner->onTap = [self] {
        if (self) detach(self->checkSafetyNumber(), kTag);
    };
    m_keyBanner->hide();
    m_column->addWidget(m_keyBanner);
    // The banner is never shown directly. Code that changes m_showKeyChangeBanner has to emit
    // peerStateChanged, or the banner stays as it was.
    connect(this, &ChatScreen::peerStateChanged, m_keyBanner, [this] { m_keyBanner->setVisible(m_showKeyChangeBanner); });

    m_outboxBanner = new OfflineOutboxBanner(*m_root.typography(), strings, this);
    m_column->addWidget(m_outboxBanner);
    // The lambda captures the shared outbox. It may use this because its connection has
    // m_outboxBanner as context, a child of the screen.
    auto outbox = m_providers.mediaOutbox();
    const auto showOutbox = [this, outbox] {
        // Shown while anything waits, counting this chat's own tasks.
        m_outboxBanner->setCount(outbox->forContact(roomId()).size());
        // Visibility follows the whole outbox while the count follows this room. With two tasks
        // waiting for another chat and none for this one, the banner shows with a count of 0.
        m_outboxBanner->setVisible(!outbox->items().isEmpty());
    };
    connect(outbox.get(), &MediaOutbox::changed, m_outboxBanner, showOutbox);
    // Tasks may be waiting already when the chat opens, and changed reports later changes only, so
    // the banner is filled once by hand.
    showOutbox();
}

QCoro::Task<void> ChatScreen::refreshPinned() {
    QPointer self(this);
    auto pinned = co_await m_messages->queriesFor(roomId()).pinned();
    if (!self) co_return;
    m_pinnedBar->setPinned(std::move(pinned));
    // New content can change the bar's height or whether it shows, and the list's top inset
    // depends on both, so the bar is placed again after each fill.
    placePinnedBar();
}

void ChatScreen::jumpToMessage(const QString &messageId) {
    m_jumper->jumpTo(messageId);
}

void ChatScreen::toggleSearch() {
    // Flipped before anything else, because updateHeader at the end reads the new value, as does
    // the choice between opening and closing.
    m_isSearching = !m_isSearching;
    m_searchBar->setVisible(m_isSearching);
    const auto queries = m_messages->queriesFor(roomId());
    if (m_isSearching) {
        // The chat's texts are read while the first letter is being typed.
        detach(queries.prepareSearch(), kTag);
    } else {
        // Closing empties the field and drops the matches. The final updateHeader then finds no
        // results, so the header's count returns to zero and the list loses its mark.
        m_searchController->setText(QString());
        m_search.clear();
        // The custom keyboard is told to let go of this field's controller, because the bar it
        // writes into has just been hidden.
        m_providers.customKeyboardTarget()->clearIfActive(m_searchController);
        detach(queries.endSearch(), kTag);
    }
    updateHeader();
}

void ChatScreen::searchQueryChanged() {
    const QString query = m_searchController->text().trimmed();
    // Moving the caret changes the field without changing the query.
    if (query == m_searchedText) return;
    m_searchedText = query;
    // The number stands for this query in everything that follows, so late ids can be told from
    // those of a newer query. Without a number there is nothing to look up and just the header is
    // refreshed.
    const auto number = m_search.begin(query);
    if (!number) {
        updateHeader();
        return;
    }
    detach(runSearch(*number, query), kTag);
}

// Shows the first batch of matches as soon as it is there, then asks for older ones step by step
// while the repository names a place to go on from. The query is a copy, as the field may change
// during the waits.
QCoro::Task<void> ChatScreen::runSearch(quint64 number, QString query) {
    QPointer self(this);
    const auto queries = m_messages->queriesFor(roomId());
    auto step = co_await queries.searchIds(query, m_search.wants(number));
    // The order of the tests matters. m_search belongs to the screen, so self comes first; step
    // must hold a value before its ids are moved out. When accept refuses the number, this run
    // ends and leaves the results alone.
    if (!self || !step || !m_search.accept(number, std::move(step->ids))) co_return;
    updateHeader();
    // The older matches join as the chat's older texts are read.
    while (step->next) {
        // Copied out because step is replaced by the next answer, which would take the place with
        // it.
        const MessageSearchPlace from = *step->next;
        auto older = co_await queries.searchIdsOn(query, from, m_search.wants(number));
        step = std::move(older);
        // Checked in every round, so a closed screen or a refused number stops the reading of
        // older texts instead of letting it go through the whole chat.
        if (!self || !step || !m_search.acceptOlder(number, step->ids)) co_return;
        // A round may find no match and still name a further place. The loop then goes on without
        // touching the header.
        if (!step->ids.isEmpty()) updateHeader();
    }
}

void ChatScreen::nextResult() {
    // The search state moves first, then updateHeader shows the new index and marks the match, and
    // last the list jumps there. Without a match to go to, the list stays where it is.
    const auto messageId = m_search.next();
    updateHeader();
    if (messageId) jumpToMessage(*messageId);
}

void ChatScreen::previousResult() {
    const auto messageId = m_search.previous();
    updateHeader();
    if (messageId) jumpToMessage(*messageId);
}

void ChatScreen::createPoll() {
    detach(ChatDialogHelper::showPollDialog(ChatDialogContext::of(m_providers, m_root), roomId()), kTag);
}

void ChatScreen::createEvent() {
    detach(ChatDialogHelper::showCreateEventDialog(ChatDialogContext::of(m_providers, m_root), roomId()), kTag);
}

QStringList ChatScreen::memberIds() const {
    // Read from the cache at each call, so a dialog gets the members known when it opens.
    return m_providers.groupMembersCache()->membersOf(roomId());
}

void ChatScreen::addMembers() {
    auto services = GroupDialogServices::of(m_providers, m_root);
    detach(ChatHeaderHelper::showAddGroupMemberDialog(std::move(services), memberIds(), roomId()), kTag);
}

void ChatScreen::showMembers() {
    auto services = GroupDialogServices::of(m_providers, m_root);
    detach(ChatHeaderHelper::showGroupMembersDialog(std::move(services), memberIds()), kTag);
}

void ChatScreen::editGroup() {
    auto services = GroupDialogServices::of(m_providers, m_root);
    detach(ChatHeaderHelper::editGroupProfile(std::move(services), m_contact.name, m_contact.photoUrl, roomId()), kTag);
}

void ChatScreen::showSafetyNumber() {
    detach(checkSafetyNumber(), kTag);
}

// Serves both the header's menu entry and a tap on the key banner. A contact without a name is
// shown by its room id.
QCoro::Task<void> ChatScreen::checkSafetyNumber() {
    QPointer self(this);
    const QString name = m_contact.name.isEmpty() ? roomId() : m_contact.name;
    auto context = ChatDialogContext::of(m_providers, m_root);
    // The answer is optional: no answer counts as not verified, and the banner stays.
    auto verified = co_await ChatDialogHelper::showSafetyNumberDialog(std::move(context), roomId(), name);
    // Only confirmed numbers take the reminder away.
    if (!self || !verified.value_or(false)) co_return;
    m_showKeyChangeBanner = false;
    Q_EMIT peerStateChanged();
}

void ChatScreen::buildList() {
    const AppLocalizations strings = m_providers.platform().locale->strings();
    auto settings = m_providers.uiSettings();
    auto mediaCache = m_mediaCache;
    // The model and the bubbles get the same test, so they agree on whether a file is here. It
    // shares the cache and does not refer to the screen.
    const auto isCached = [mediaCache](const QString &key) { return mediaCache->isCached(key); };
    m_model = new MessageListModel(m_messages->queriesFor(roomId()), isGroup(), isCached, this);

    BubbleContext context;
    context.strings = strings;
    context.textScale = settings->fontScale().get();
    context.myColor = settings->myBubbleColor().get();
    context.otherColor = settings->otherBubbleColor().get();
    context.isGroup = isGroup();
    context.isCached = isCached;
    context.media = mediaServices();
    context.contents = contentServices();
    Providers *providers = &m_providers;
    // Captures the Providers pointer and not the screen, so Providers has to outlive the painter.
    // A phone without a contact gives no name at all, which differs from a contact whose name is
    // empty.
    context.contactName = [providers](const QString &phone) -> std::optional<QString> {
        const auto contact = providers->contactByPhone(phone).get();
        if (!contact) return std::nullopt;
        return contact->name;
    };
    // Takes the model by reference, so the model is made first. My phone is reduced to its digits
    // before it is handed over.
    m_painter = std::make_unique<MessageRowPainter>(*m_model, context, rowActions(), digitsOnly(m_myPhone));

    m_view = new MessageListView(this);
    m_view->setModel(m_model);
    // The view gets a plain pointer; the painter stays owned by m_painter.
    m_view->setDelegate(m_painter.get());
    m_column->addWidget(m_view, 1);

    // A child of the screen and not of the column, so it floats over the list. placeScrollButton
    // puts it in place on each resize.
    m_scrollFab = new ChatScrollToBottomFab(this);
    m_scrollFab->hide();
    // The list moves when the search bar or a banner comes or goes.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    // Offset 0 is the newest end of the list, which is also where send scrolls to after a reply.
    m_scrollFab->onPressed = [this] { m_view->animateTo(0, kScrollToNewest, QEasingCurve::OutCubic); };
    connect(m_view, &MessageListView::offsetChanged, m_scrollFab,
            [this](double offset) { m_scrollFab->setVisible(ChatScrollToBottomFab::showsAt(offset)); });

    // The text and the spinner are children of the viewport, lie over the rows and let the mouse
    // through, so the list can still be scrolled beneath them.
    m_stateText = new QLabel(m_view->viewport());
    m_stateText->setObjectName(QStringLiteral("chatStateText"));
    m_stateText->setAlignment(Qt::AlignCenter);
    m_stateText->setWordWrap(true);
    m_stateText->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColor(m_stateText, QColor::fromRgba(kMutedText));
    m_root.typography()->apply(m_stateText, kStateTextSize);
    m_loading = new BusySpinner(kLoadingSize, QColor::fromRgba(kLightBlue), m_view->viewport());
    m_loading->setObjectName(QStringLiteral("chatLoading"));
    m_loading->setAttribute(Qt::WA_TransparentForMouseEvents);

    const auto repaintBubbles = [this, settings] {
        auto &context = m_painter->context();
        context.myColor = settings->myBubbleColor().get();
        context.otherColor = settings->otherBubbleColor().get();
        context.textScale = settings->fontScale().get();
        // The order counts: the context gets the new colors and scale, the bubbles made with the
        // old ones are dropped, the rows are laid out again, and then the viewport is painted.
        // Painting earlier would show new bubbles at old row heights.
        m_painter->forgetBubbles();
        m_view->layoutNow();
        m_view->viewport()->update();
    };
    connect(&settings->myBubbleColor(), &StateValueSignals::changed, this, repaintBubbles);
    connect(&settings->otherBubbleColor(), &StateValueSignals::changed, this, repaintBubbles);
    connect(&settings->fontScale(), &StateValueSignals::changed, this, repaintBubbles);
    // Two receivers for one signal: the model learns that media changed, and the view below
    // measures the rows again whose height depends on a file.
    connect(m_mediaCache.get(), &MediaCache::changed, m_model, &MessageListModel::mediaChanged);
    // A file card or voice player of a one-to-one chat is a line until its file is here.
    connect(m_mediaCache.get(), &MediaCache::changed, m_view, [this] {
        m_view->remeasureRows([this](int row) {
            const Message *message = m_model->messageAt(row);
            // messageAt can return null for a row, so the pointer is tested first. Limiting the
            // work to rows with a file or a voice message leaves the heights of the others alone.
            return message && (message->fileUrl || message->audioUrl);
        });
    });
    connect(m_model, &MessageListModel::stateChanged, this, &ChatScreen::updateEmptyText);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ChatScreen::updateEmptyText);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ChatScreen::updateEmptyText);
    updateEmptyText();
    // Started last, when the state and row signals are connected, so that no change of the model
    // goes unnoticed by updateEmptyText.
    m_model->start();
}

// The actions come in two sorts. Those that only change data, such as reactions, pins and votes,
// hold the repository and the room id and need no screen; those that touch the page check a
// QPointer first.
BubbleActions ChatScreen::rowActions() {
    BubbleActions actions;
    QPointer self(this);
    auto messages = m_messages;
    const QString room = roomId();
    actions.onReact = [messages, room](const Message &message, const QString &emoji) {
        detachHolding(messages, messages->updateReaction(message.id, room, emoji), kTag);
    };
    actions.onReply = [self](const Message &message) {
        if (self) self->startReply(message);
    };
    actions.onEdit = [self](const Message &message) {
        if (self) self->startEdit(message);
    };
    actions.onJumpToMessage = [self](const QString &messageId) {
        if (self) self->jumpToMessage(messageId);
    };
    actions.onDelete = [self](const Message &message) {
        if (!self) return;
        auto context = ChatDialogContext::of(self->m_providers, self->m_root);
        detach(ChatDialogHelper::deleteMessage(std::move(context), message), kTag);
    };
    actions.onTogglePin = [messages, room](const QString &messageId, bool pinned) {
        detachHolding(messages, messages->togglePin(messageId, room, pinned), kTag);
    };
    actions.onVote = [messages, room](const QString &messageId, const QString &optionId) {
        detachHolding(messages, messages->votePoll(messageId, room, optionId), kTag);
    };
    actions.onRetry = [self, messages](const Message &message) {
        // A message that was never stored is unknown to the repository by its id, so retryMessage
        // could not find it. It goes through showAndStore again as a pending copy; a stored
        // message is retried by its id below.
        if (self && self->m_model->isUnstored(message.id)) {
            Message again = message;
            again.status = MessageStatus::pending;
            self->showAndStore(std::move(again));
            return;
        }
        detachHolding(messages, messages->retryMessage(message.id), kTag);
    };
    actions.showActionSheet = [self](MessageActionSheetOptions options) {
        if (!self) return;
        auto sheet = showMessageActionSheet(self->m_root.overlays(), std::move(options),
                                            self->m_providers.sharedPreferences(),
                                            self->m_providers.platform().locale->strings());
        detach(std::move(sheet), kTag);
    };
    actions.copyText = [self](const QString &text) {
        if (self) self->copyText(text);
    };
    actions.onSavePhoto = [viewers = viewers()](const Message &message) { viewers->saveOnlyPhoto(message); };
    actions.onAddToCalendar = [calendar = m_calendar](const Message &message) {
        detachHolding(calendar, calendar->addToCalendar(message.text), kTag);
    };
    actions.openLink = [self](const QString &link) {
        if (self) self->openLink(link);
    };
    return actions;
}

ChatInputBar *ChatScreen::buildInputBar() {
    QPointer self(this);
    ChatInputBarCallbacks callbacks;
    callbacks.onSend = [self](const QString &text) {
        if (self) self->send(text);
    };
    callbacks.onSaveEdit = [self](const QString &messageId, const QString &text) {
        if (self) self->saveEdit(messageId, text);
    };
    callbacks.onTypingChanged = [self](bool typing) {
        if (self) self->typingChanged(typing);
    };
    callbacks.onCancelReply = [self] {
        if (self) self->cancelReply();
    };
    callbacks.onCancelEdit = [self] {
        if (self) self->cancelEdit();
    };
    // A separate guard for the sender, so that the media callbacks need not go through the screen.
    // The pointer is copied now, which is why buildMediaSender has to run earlier.
    QPointer<ChatMediaSender> media(m_media);
    callbacks.onSendImage = [media](QString file) {
        if (media) detach(media->sendImage(std::move(file)), kTag);
    };
    callbacks.onSendVideo = [media](QString file) {
        if (media) media->sendVideo(std::move(file));
    };
    callbacks.onSendGif = [media](QString file) {
        if (media) media->sendGif(std::move(file));
    };
    callbacks.onSendMediaBatch = [media](QStringList images, QStringList videos, QStringList gifs) {
        // Returns the task to the bar instead of detaching it here, so the bar can wait for it.
        return sendBatchWhileShown(media, std::move(images), std::move(videos), std::move(gifs));
    };
    callbacks.onSendFile = [media](QString file) { return sendFileWhileShown(media, std::move(file)); };
    callbacks.onSendAudio = [media](QString file, QList<double> samples) {
        if (media) media->sendAudio(std::move(file), std::move(samples));
    };
    auto stickers = StickerSender::Services::from(m_providers);
    const QString room = roomId();
    callbacks.onSendSticker = [self, stickers, room](const AvatarPose &pose) {
        auto takeReply = [self]() -> std::optional<QString> {
            if (!self || !self->m_replyingTo) return std::nullopt;
            // The id is copied before cancelReply, which resets the optional it is read from.
            // Taking the target this way makes it serve one sticker only.
            const QString id = self->m_replyingTo->id;
            self->cancelReply();
            return id;
        };
        detach(StickerSender::send(stickers, QPointer<QObject>(self.data()), room, &pose, std::move(takeReply)), kTag);
    };
    auto *bar = new ChatInputBar(ChatInputServices::of(m_providers, m_root), roomId(), std::move(callbacks), this);
    bar->setObjectName(QStringLiteral("chatInputBar"));
    // The bar keeps no link to the members themselves: it is handed the current target on each
    // signal, so a change without its signal would leave the bar showing the old one.
    connect(this, &ChatScreen::replyTargetChanged, bar, [this, bar] { bar->setReplyingTo(m_replyingTo); });
    connect(this, &ChatScreen::editTargetChanged, bar, [this, bar] { bar->setEditingMessage(m_editingMessage); });
    return bar;
}

namespace {

constexpr HttpClient::Limits kMapLimits{std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::seconds(30),
                                        UrlImageLoader::kMaxBytes};

// The client is a parameter by value, so the coroutine's frame keeps it alive until the answer is
// in.
QCoro::Task<QByteArray> fetchBody(std::shared_ptr<HttpClient> client, QUrl url) {
    HttpClient::Headers none;
    auto response = co_await client->get(std::move(url), std::move(none));
    co_return response.body;
}

// The fetcher is locked for the length of one fetch. If it is gone already, the exception ends
// this load, and the image loader does not keep the fetcher alive on its own.
QCoro::Task<QByteArray> fetchPreviewPicture(std::weak_ptr<LinkPreviewFetcher> previews, QUrl url) {
    auto fetcher = previews.lock();
    if (!fetcher) throw LinkFetchException(QStringLiteral("the chat closed"));
    auto bytes = co_await fetcher->fetchBytes(std::move(url));
    co_return bytes;
}

// The outbox is held while it stores the task: the registry may let go of
// it first at exit.
QCoro::Task<void> enqueueHolding(std::shared_ptr<MediaOutbox> outbox, MediaBatch batch) {
    co_await outbox->enqueue(std::move(batch));
}

// Holds the repository in the coroutine's frame during the download, so closing the chat does not
// take it away midway.
QCoro::Task<void> downloadHolding(std::shared_ptr<DefaultMessageRepository> messages, MessageMediaRefs media) {
    co_await messages->cacheMediaFromRemote(std::move(media));
}

// Maps come from the static map host (the relay in a loopback run), preview
// pictures under the link rules; both through the one image loader.
ContentImages::Loader contentImageLoader(std::shared_ptr<MediaCache> cache, const ServerEndpoint &server,
                                         const MapHosts &maps, std::shared_ptr<LinkPreviewFetcher> previews) {
    const QUrl mapBase(maps.staticMapBase);
    auto mapClient = std::make_shared<HttpClient>(kMapLimits);
    UrlImageLoader::OutsideSource map;
    // Both conditions are needed: the same origin as the configured map base, and a path below
    // "/1.x/". Another path on the map host is not accepted as a map.
    map.accepts = [mapBase](const QUrl &url) {
        return HttpClient::isSameOrigin(url, mapBase) && url.path().startsWith(QLatin1String("/1.x/"));
    };
    map.fetch = [mapClient](QUrl url) { return fetchBody(mapClient, std::move(url)); };
    UrlImageLoader::OutsideSource preview;
    // Tests the scheme only, so a map address over http or https passes this test as well. The map
    // source stands before this one in the list given to the loader.
    preview.accepts = [](const QUrl &url) {
        return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    };
    std::weak_ptr<LinkPreviewFetcher> weak = previews;
    preview.fetch = [weak](QUrl url) { return fetchPreviewPicture(weak, std::move(url)); };
    auto loader = std::make_shared<UrlImageLoader>(std::move(cache), server, QList{map, preview});
    // The returned function is the owner of the loader, which lives as long as the function is
    // kept.
    return [loader](QString url) { return loader->load(std::move(url)); };
}

// The location travels as an attachment, and the text is the fixed wire text for locations. No
// reply id is set, so a chosen reply target stays for the next message.
QCoro::Task<void> sendLocationMessage(std::shared_ptr<DefaultMessageRepository> messages, QString myPhone,
                                      QString roomId, LocationData location) {
    MessageAttachments attachments;
    attachments.locationData = std::move(location);
    co_await messages->sendMessage(std::move(myPhone), WireText::location(), std::move(roomId), std::move(attachments));
}

} // namespace

ChatMediaSender *ChatScreen::buildMediaSender() {
    QPointer self(this);
    ChatMediaSender::Services services;
    services.roomId = roomId();
    auto session = m_providers.session();
    // The phone is read from the session at each send and not remembered here, so a batch carries
    // the number that is current when it is built.
    services.myPhone = [session] { return session->state().get().phone; };
    services.takeReply = [self]() -> std::optional<QString> {
        if (!self || !self->m_replyingTo) return std::nullopt;
        // Read before cancelReply empties m_replyingTo. cancelReply also emits replyTargetChanged,
        // through which the input bar drops its reply.
        const QString id = self->m_replyingTo->id;
        self->cancelReply();
        return id;
    };
    auto outbox = m_providers.mediaOutbox();
    services.enqueue = [outbox](MediaBatch batch) { return enqueueHolding(outbox, std::move(batch)); };
    auto messages = m_messages;
    const QString room = roomId();
    services.sendLocation = [messages, room](QString myPhone, LocationData location) {
        return sendLocationMessage(messages, std::move(myPhone), room, std::move(location));
    };
    services.location = m_providers.platform().location;
    services.showNotice = [self](QString text) {
        if (self) self->showNotice(text);
    };
    services.strings = m_providers.platform().locale->strings();
    // Made a child of the screen, so it is destroyed with it; the QPointer copies held by the
    // callbacks then read as null.
    return new ChatMediaSender(std::move(services), this);
}

std::shared_ptr<const MessageContentServices> ChatScreen::contentServices() {
    auto services = std::make_shared<MessageContentServices>();
    const AppLocalizations strings = m_providers.platform().locale->strings();
    services->strings = strings;
    auto session = m_providers.session();
    services->myPhone = [session] { return session->state().get().phone; };
    services->myPhotoUrl = [session] { return session->state().get().profilePhoto; };
    Providers *providers = &m_providers;
    services->personByPhone = [providers](const QString &phone) -> std::optional<MessageContentServices::Person> {
        const auto contact = providers->contactByPhone(phone).get();
        if (!contact) return std::nullopt;
        return MessageContentServices::Person{contact->name, contact->photoUrl};
    };
    services->avatarPhotos = std::make_shared<AvatarPhotos>(m_mediaCache);
    const ServerEndpoint &server = m_providers.platform().endpoint;
    const MapHosts maps = MapHosts::forServer(server);
    services->staticMapBase = maps.staticMapBase;
    services->mapsHost = maps.mapsHost;
    // Set only when the server connection is not secure; with a secure server the preview fetcher
    // gets no relay.
    const std::optional<QUrl> relay = server.isSecure() ? std::nullopt : std::optional<QUrl>(QUrl(server.restBase()));
    // The services object owns the fetcher. The image loader gets a weak reference to it, so
    // dropping the services can release the fetcher while a loader still exists.
    auto previews = std::make_shared<LinkPreviewFetcher>(m_providers.platform().paths, relay);
    services->linkPreviews = previews;
    services->images = std::make_shared<ContentImages>(contentImageLoader(m_mediaCache, server, maps, previews));
    services->exportEvent = [calendar = m_calendar](QString title, QList<QDateTime> dates) {
        detachHolding(calendar, calendar->exportEvent(std::move(title), std::move(dates)), kTag);
    };
    services->openUrl = [](QUrl url) { QDesktopServices::openUrl(url); };
    QPointer self(this);
    // The texts are captured as a copy, so the notice keeps the language the screen was built
    // with.
    services->copyLink = [self, strings](QString link) {
        if (!self) return;
        QGuiApplication::clipboard()->setText(link);
        Snackbar notice;
        notice.text = chat_content_texts::kLinkCopied.in(strings);
        notice.duration = kCopiedNotice;
        self->m_root.overlays()->showSnackbar(notice);
    };
    const auto repaint = [self] {
        // These services are made inside buildList before the view is, so m_view is checked along
        // with the screen.
        if (self && self->m_view) self->m_view->viewport()->update();
    };
    connect(services->avatarPhotos.get(), &AvatarPhotos::changed, this, repaint);
    connect(services->images.get(), &ContentImages::changed, this, repaint);
    // A preview that arrives changes the card's height.
    connect(previews.get(), &LinkPreviewFetcher::changed, this, [self] {
        if (!self || !self->m_view) return;
        self->m_view->remeasureRows([model = self->m_model](int row) {
            const Message *message = model->messageAt(row);
            // Just messages with links can hold a preview card, so the other rows keep their
            // measured height. Rows without a message are passed over.
            return message && !BubbleText::of(message->text).links.isEmpty();
        });
    });
    return services;
}

std::shared_ptr<const MessageMediaServices> ChatScreen::mediaServices() {
    auto services = std::make_shared<MessageMediaServices>();
    services->mediaCache = m_mediaCache;
    services->images = std::make_shared<UrlImageLoader>(m_mediaCache, m_providers.platform().endpoint);
    services->photos = std::make_shared<DecodedPhotoCache>();
    services->frames = m_videoFrames;
    auto messages = m_messages;
    // The lambda is not a coroutine itself: it passes its captures by value to downloadHolding,
    // whose frame keeps them for the whole download.
    services->download = [messages](MessageMediaRefs media) { return downloadHolding(messages, std::move(media)); };
    auto opener = std::make_shared<SafeFileOpener>(m_providers.platform().fileOpener, m_root.overlays(),
                                                   *m_root.typography(), m_providers.platform().locale->strings());
    services->openFile = [opener](QString localPath, QString shownName, QPointer<QWidget> asker) {
        opener->open(localPath, shownName, std::move(asker));
    };
    QPointer self(this);
    services->showNotice = [self](QString text) {
        if (self) self->showNotice(text);
    };
    // Asks for the shared ChatViewers once and lets the three openers below hold it, so photos,
    // documents and videos open through the same object as the header's gallery.
    auto viewers = this->viewers();
    services->openPhoto = [viewers](const Message &message, int photoIndex) {
        detach(viewers->openPhoto(message, photoIndex), kTag);
    };
    services->openPdf = [viewers](QString localPath, QString shownName) { viewers->openPdf(localPath, shownName); };
    services->openVideo = [viewers](QString url, QString cacheKey, std::optional<QString> localPath) {
        viewers->openVideo(url, cacheKey, localPath);
    };
    services->showNoticeFor = [self](QString text, std::chrono::milliseconds shown) {
        if (self) self->showNotice(text, shown);
    };
    services->makeAudioPlayer = QtAudioPlayer::factory();
    services->playingVoices = std::make_shared<PlayingVoices>();
    services->strings = m_providers.platform().locale->strings();
    services->textScale = m_providers.uiSettings()->fontScale().get();
    services->isGroup = isGroup();
    return services;
}

std::shared_ptr<ChatViewers> ChatScreen::viewers() {
    // Created on first use, which is during buildHeader, and then shared by the header, the row
    // actions and the bubbles.
    if (m_viewers) return m_viewers;
    MediaViewerServices services;
    services.mediaCache = m_mediaCache;
    services.images = std::make_shared<UrlImageLoader>(m_mediaCache, m_providers.platform().endpoint);
    auto frames = m_videoFrames;
    auto stillsOf = services.images;
    services.videoStill = [frames, stillsOf](QString source, QString) -> QCoro::Task<std::optional<QImage>> {
        // Stills come from the cached file or from the server, never from another host.
        if (!QFileInfo(source).isAbsolute() && !stillsOf->isAllowed(source)) return noStill();
        return VideoFrameExtractor::firstFrame(frames, std::move(source), kGalleryStillWidth);
    };
    services.gallerySaver = m_providers.platform().gallerySaver;
    services.shareSheet = m_providers.platform().shareSheet;
    services.overlays = m_root.overlays();
    services.navigator = m_root.navigator();
    services.typography = m_root.typography();
    services.settings = m_providers.uiSettings().get();
    services.strings = m_providers.platform().locale->strings();
    auto opener = std::make_shared<SafeFileOpener>(m_providers.platform().fileOpener, m_root.overlays(),
                                                   *m_root.typography(), services.strings);
    auto openFile = [opener](QString localPath, QString shownName, QPointer<QWidget> asker) {
        opener->open(localPath, shownName, std::move(asker));
    };
    m_viewers = std::make_shared<ChatViewers>(m_messages, roomId(), isGroup(), this, std::move(services),
                                              std::move(openFile));
    return m_viewers;
}

void ChatScreen::showNotice(const QString &text, std::chrono::milliseconds shown) {
    Snackbar notice;
    notice.text = text;
    notice.duration = shown;
    m_root.overlays()->showSnackbar(notice);
}

void ChatScreen::dragEnterEvent(QDragEnterEvent *event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // One local file is enough to accept the drag. With a picture file and a web link dragged
    // together the drop is allowed, and dropEvent then picks out the file alone.
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); }))
        event->acceptProposedAction();
}

void ChatScreen::dropEvent(QDropEvent *event) {
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    // Returning without accepting leaves a drop with no local file unhandled.
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    // The drop handler returns at once, while the sender works through the list by itself and
    // checks whether it still exists after each wait.
    detach(m_media->sendDropped(std::move(files)), kTag);
}

// Sets the text for the model's state and also places the text and the spinner, which is why
// resizing calls it too. Loading shows the spinner, failure the error, and a ready chat without
// rows the empty notice; a ready chat with rows shows neither.
void ChatScreen::updateEmptyText() {
    const AppLocalizations strings = m_providers.platform().locale->strings();
    QString text;
    const bool loading = m_model->state() == MessageListModel::State::loading;
    switch (m_model->state()) {
    case MessageListModel::State::loading:
        break;
    case MessageListModel::State::failed:
        text = chat_texts::kErrorPrefix.in(strings) + m_model->error();
        break;
    case MessageListModel::State::ready:
        if (m_model->rowCount() == 0) text = chat_texts::kNoMessages.in(strings);
        break;
    }
    m_stateText->setText(text);
    m_stateText->setVisible(!text.isEmpty());
    // Leaves 24 pixels free on both sides: a viewport 400 wide gives a text 352 wide that starts
    // at 24. The full height is kept, and the centred alignment puts the text in the middle.
    m_stateText->setGeometry(m_view->viewport()->rect().adjusted(24, 0, -24, 0));
    m_loading->setVisible(loading);
    QRect centred(0, 0, kLoadingSize, kLoadingSize);
    centred.moveCenter(m_view->viewport()->rect().center());
    m_loading->setGeometry(centred);
}

// QRect's bottom is the last row inside the rectangle, hence the added 1. A header 56 high at the
// top has its bottom at 55, and the area for the button begins at 56.
void ChatScreen::placeScrollButton() {
    // The body is all of the page below the header.
    m_scrollFab->placeIn(rect().adjusted(0, m_header->geometry().bottom() + 1, 0, 0));
    m_scrollFab->raise();
}

void ChatScreen::placePinnedBar() {
    // It lies over the list's top edge, full width, and moves nothing; the
    // list keeps its rows clear of it while it shows.
    const QRect list = m_view->geometry();
    // The geometry is set before the inset is taken below, because the inset uses the height the
    // bar really has after this call.
    m_pinnedBar->setGeometry(list.left(), list.top(), list.width(), m_pinnedBar->sizeHint().height());
    m_pinnedBar->raise();
    // isHidden asks about the bar's own state. isVisible would also be false while the screen
    // itself is not shown yet, and the list would then start without room for the bar.
    m_view->setTopInset(m_pinnedBar->isHidden() ? 0 : m_pinnedBar->height());
}

bool ChatScreen::eventFilter(QObject *watched, QEvent *event) {
    // A move counts as well as a resize, because a banner that appears above the list pushes it
    // down and the bar has to follow.
    if (watched == m_view && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) placePinnedBar();
    // The state text and the indicator stand in the middle of the rows' area.
    if (watched == m_view->viewport() && event->type() == QEvent::Resize) updateEmptyText();
    // The event is passed on in either case; the filter only watches and never swallows one.
    return QWidget::eventFilter(watched, event);
}

void ChatScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    markAsVisibleChat();
}

void ChatScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_network->setGeometry(rect());
    // Bubbles depend on the window's width, which can stay the same when just this pane is
    // resized. Dropping them only on a real change saves building them again for each resize
    // event.
    if (m_painter->context().windowWidth != window()->width()) {
        m_painter->context().windowWidth = window()->width();
        m_painter->forgetBubbles();
    }
    m_view->setHorizontalInset(ResponsiveMainShell::isWide(this) ? MessageListView::kWideInset : 0);
    updateEmptyText();
    placeScrollButton();
}

void ChatScreen::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Paints the wallpaper over the whole widget. Child widgets are drawn after their parent, so
    // the animation and the list come on top of it.
    painter.fillRect(rect(), m_providers.uiSettings()->appWallpaper().get().buildDecoration(QRectF(rect())));
}

void ChatScreen::markAsVisibleChat() {
    // The room is marked as the current one before its unread messages and notifications are
    // cleared. The destructor releases both marks by room id.
    m_appScreenState->setCurrentChatRoom(roomId());
    m_appScreenState->setChatDetail(roomId());
    consumeUnreadForThisRoom();
}

// Also called from the destructor, so both tasks hold their service and can end after the screen
// is gone.
void ChatScreen::consumeUnreadForThisRoom() {
    detachHolding(m_messages, m_messages->markMessagesAsRead(roomId()), kTag);
    detachHolding(m_notifications, m_notifications->cancelForRoom(roomId()), kTag);
}

void ChatScreen::onTyping(const TypingUpdate &update) {
    // Updates for other chats are dropped here, as the stream is not limited to this room.
    if (!chat_screen_rules::typingBelongs(update, roomId(), isGroup())) return;
    m_isPeerTyping = update.isTyping;
    // The phone is kept only while someone types; the end of typing clears it, so updateTypingRow
    // has no member left to name.
    m_typingPhone = update.isTyping ? std::optional<QString>(update.phone) : std::nullopt;
    updateTypingRow();
    Q_EMIT peerStateChanged();
}

void ChatScreen::updateTypingRow() {
    TypingRowInfo info;
    if (isGroup() && m_typingPhone) {
        const auto member = m_providers.contactByPhone(*m_typingPhone).get();
        if (member) info.photoUrl = member->photoUrl;
        // In a group the typing member is shown by the contact's name. A contact with an empty
        // name, or a phone without a contact, is shown by the phone itself, and without a contact
        // there is no photo either.
        info.name = member && !member->name.isEmpty() ? member->name : *m_typingPhone;
    } else {
        info.photoUrl = m_contact.photoUrl;
    }
    // The painter learns what the typing row shows before the model is told about typing, so a row
    // that appears is drawn with the right name and photo.
    m_painter->setTypingRow(info);
    m_model->setPeerTyping(m_isPeerTyping);
    updateEmptyText();
}

void ChatScreen::onStatus(const UserStatusUpdate &update) {
    if (!chat_screen_rules::presenceBelongs(update, roomId())) return;
    m_isPeerOnline = update.isOnline;
    Q_EMIT peerStateChanged();
}

void ChatScreen::askKeyChange() {
    // A group has no safety number of its own.
    if (isGroup()) return;
    detach(runKeyChangeQuestion(), kTag);
}

QCoro::Task<void> ChatScreen::runKeyChangeQuestion() {
    QPointer self(this);
    auto keys = m_providers.encryptionKeyManager();
    auto unverified = co_await keys->hasUnverifiedKeyChange(roomId());
    if (!self) co_return;
    m_showKeyChangeBanner = unverified;
    // Emitted for either answer. The banner and the header both listen and read their members
    // again.
    Q_EMIT peerStateChanged();
}

void ChatScreen::startReply(const Message &message) {
    m_replyingTo = message;
    // Replying and editing exclude each other. Starting a reply ends an edit, with its own signal,
    // so the input bar is not left in both modes; startEdit does the same the other way round.
    if (m_editingMessage) {
        m_editingMessage.reset();
        Q_EMIT editTargetChanged();
    }
    Q_EMIT replyTargetChanged();
}

void ChatScreen::startEdit(const Message &message) {
    m_editingMessage = message;
    if (m_replyingTo) {
        m_replyingTo.reset();
        Q_EMIT replyTargetChanged();
    }
    Q_EMIT editTargetChanged();
}

void ChatScreen::cancelReply() {
    // Returning early means the signal is sent only for a real change, so callers such as send can
    // call this without checking first.
    if (!m_replyingTo) return;
    m_replyingTo.reset();
    Q_EMIT replyTargetChanged();
}

void ChatScreen::cancelEdit() {
    if (!m_editingMessage) return;
    m_editingMessage.reset();
    Q_EMIT editTargetChanged();
}

void ChatScreen::send(const QString &text) {
    const QString myPhone = m_providers.session()->state().get().phone;
    // A copy, because cancelReply empties m_replyingTo further down while the last line still has
    // to know whether this was a reply.
    const std::optional<Message> replyTo = m_replyingTo;
    MessageAttachments attachments;
    if (replyTo) attachments.replyToId = replyTo->id;
    showAndStore(m_messages->composePending(myPhone, text, roomId(), std::move(attachments)));
    cancelReply();
    // A reply can be started from a row far above the newest one, so the list is taken back to
    // where the new message stands.
    if (replyTo) m_view->animateTo(0, kScrollToNewest, QEasingCurve::OutCubic);
}

void ChatScreen::showAndStore(Message message) {
    // The row appears before the store begins, and the message is shown before it is moved away.
    // storeShownMessage later tells this row whether the store worked.
    m_model->showSending(message);
    auto model = QPointer<MessageListModel>(m_model);
    detach(storeShownMessage(m_messages, std::move(model), std::move(message)), kTag);
}

void ChatScreen::saveEdit(const QString &messageId, const QString &newText) {
    detachHolding(m_messages, m_messages->updateMessageText(messageId, newText), kTag);
    // Editing ends at once and does not wait for the repository; the update runs on with the
    // repository held.
    cancelEdit();
}

void ChatScreen::typingChanged(bool isTyping) {
    m_wsManager->outgoing()->sendTypingStatus(isTyping, roomId());
}

void ChatScreen::setInputBar(QWidget *inputBar) {
    // Deleting a widget also takes it out of its layout, so the new bar can simply be added at the
    // end of the column, below the list. A null pointer leaves the chat without an input bar.
    delete m_inputBar;
    m_inputBar = inputBar;
    if (inputBar) m_column->addWidget(inputBar);
}

void ChatScreen::startCall(bool video) {
    const QString name = m_contact.name.isEmpty() ? roomId() : m_contact.name;
    // Catches what is thrown while the call manager is fetched or the call is set up, and logs it
    // so that the chat stays usable. Failures inside the running task belong to detachHolding.
    try {
        auto calls = m_providers.callManager();
        auto starting = video ? calls->startVideoCall(name, roomId(), m_contact.photoUrl)
                              : calls->startAudioCall(name, roomId(), m_contact.photoUrl);
        detachHolding(calls, std::move(starting), kTag);
    } catch (const std::exception &failure) {
        qDebug().noquote() << "[Velorin call] calls are not available:" << failure.what();
    }
}

void ChatScreen::goBack() {
    // A pane is closed by clearing the selected contact in the settings, as there is no page to
    // pop. A page asks the navigator it lives in, and without one nothing happens.
    if (m_placement == Placement::pane) {
        m_providers.uiSettings()->selectedChatContact().set(std::nullopt);
        return;
    }
    if (auto *navigator = Navigator::of(this)) navigator->pop();
}

void ChatScreen::copyText(const QString &text) {
    QGuiApplication::clipboard()->setText(text);
    Snackbar notice;
    notice.text = chat_texts::kMessageCopied.in(m_providers.platform().locale->strings());
    notice.duration = kCopiedNotice;
    m_root.overlays()->showSnackbar(notice);
}

void ChatScreen::openLink(const QString &link) {
    // Opening the address is handed over as a callback, so this method itself opens nothing.
    showLinkConfirmation(*m_root.overlays(), *m_root.typography(), m_providers.platform().locale->strings(), link,
                         [](const QUrl &url) { return QDesktopServices::openUrl(url); }, QPointer<QWidget>(this));
}

void ChatScreen::leaveGroup() {
    if (!isGroup()) return;
    detach(runLeaveGroup(), kTag);
}

QCoro::Task<void> ChatScreen::runLeaveGroup() {
    QPointer self(this);
    // The group id, services, overlays and texts are taken before the first wait. The deletions
    // and the notice can then go on even when the screen closes in between.
    const QString groupId = roomId();
    auto services = ContactActionServices::from(m_providers);
    auto overlays = QPointer<OverlayHost>(m_root.overlays());
    const AppLocalizations strings = m_providers.platform().locale->strings();
    auto context = ChatDialogContext::of(m_providers, m_root);
    auto confirmed = co_await ChatDialogHelper::leaveGroup(std::move(context));
    // A dialog closed without an answer counts as no, and nothing is sent or deleted.
    if (!self || !confirmed.value_or(false)) co_return;
    auto leave = leaveGroupFromChat(std::move(services), groupId);
    co_await contact_ui::tellWhenQueued(std::move(leave), overlays, strings);
    // The screen may have been closed during the steps, so it is checked again before goBack.
    if (self) self->goBack();
}

} // namespace velorin
