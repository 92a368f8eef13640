/*
 * Assembles the main screen from a wallpaper, a network that fades in, a veil, a column with
 * header, search field and list area, and a floating button. State flows one way: signals from
 * chats, session, sharing, sync and settings call the refresh methods, which read the current
 * values anew and show the matching widgets. refreshMode() picks the header for normal use or
 * sharing, refreshList() picks loading, message or list, and small chat changes take a shorter way
 * through applyInPlace(). Services that fail to start cost only their own feature, not the screen.
 * placeLayers() must run whenever the size, the fade or the floating button changes.
 */
#include "ui/main/chat_list/app_main_screen.h"

#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "core/utils/async.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "core/utils/text_editing_controller.h"
#include "data/local/live_query.h"
#include "data/repository/live_chat_list.h"
#include "data/repository/default_message_repository.h"
#include "data/services/custom_keyboard_target.h"
#include "data/services/media_outbox.h"
#include "infra/sync/chat_sync_service.h"
#include "infra/websocket/websocket_event_streams.h"
#include "infra/websocket/websocket_manager.h"
#include "infra/websocket/websocket_outgoing_api.h"
#include "l10n/app_strings.h"
#include "l10n/main_screen_texts.h"
#include "state/app_screen_state.h"
#include "state/session_notifier.h"
#include "state/share_notifier.h"
#include "ui/components/busy_spinner.h"
#include "ui/components/dialogs/alert_dialog.h"
#include "ui/components/flying_network.h"
#include "ui/components/overlay_host.h"
#include "ui/main/chat_list/animated_contact_list.h"
#include "ui/main/chat_list/chat_list_filter.h"
#include "ui/main/chat_list/contact_search_field.h"
#include "ui/main/chat_list/main_screen_header.h"
#include "ui/main/chat_list/main_symbols.h"
#include "ui/main/chat_list/plain_add_button.h"
#include "ui/main/chat_list/responsive_main_shell.h"
#include "ui/main/contacts/add_contact_flow.h"
#include "ui/main/settings/settings_screen.h"
#include "ui/main/share/share_dispatch.h"
#include "ui/main/share/share_header.h"
#include "ui/main/share/share_selection.h"
#include "ui/sync/media_sync_question.h"
#include "ui/main/chat_list/storage_notice.h"
#include "ui/sync/sync_notice_tracker.h"
#include "ui/sync/sync_screen.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/widget_colors.h"
#include "velorin_app.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin main]";
constexpr double kNetworkStartScale = 1.06;
constexpr int kButtonMargin = 16;
constexpr int kSpinnerSize = 36;
constexpr int kMessageMargin = 24;
constexpr int kSendIconSize = 20;
constexpr int kSnackbarIconSize = 24;
constexpr std::chrono::milliseconds kSyncedNoticeDuration{3000};
constexpr std::chrono::milliseconds kSyncFailedNoticeDuration{5000};

// The dark veil between the moving network and the content.
class Veil : public QWidget {
public:
    // It covers the whole screen, so it lets mouse events through.
    explicit Veil(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor::fromRgba(kBackdropVeil)); }
};

// The send and outbox work outlive the screen: each holds its service.
QCoro::Task<void> sendSharedText(std::shared_ptr<DefaultMessageRepository> repository, QString sender, QString text,
                                 QString roomId) {
    // The coroutine takes its arguments by value, because it may still be waiting when the
    // caller's own variables are gone.
    auto sent = co_await repository->sendMessage(std::move(sender), std::move(text), std::move(roomId));
    Q_UNUSED(sent);
}

QCoro::Task<void> enqueueShared(std::shared_ptr<MediaOutbox> outbox, MediaBatch batch) {
    co_await outbox->enqueue(std::move(batch));
}

} // namespace

AppMainScreen::AppMainScreen(Providers &providers, VelorinApp &root, QWidget *parent)
    : AppMainScreen(providers, root, Timing{}, parent) {}

AppMainScreen::AppMainScreen(Providers &providers, VelorinApp &root, Timing timing, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root), m_timing(std::move(timing)),
      m_search(new TextEditingController({}, this)),
      m_network(new FlyingNetwork(providers.uiSettings()->networkTheme().get(), kNetworkNodes, this)),
      m_veil(new Veil(this)), m_content(new QWidget(this)), m_column(new QVBoxLayout(m_content)),
      m_listArea(new QStackedWidget(m_content)), m_loading(new QWidget(m_listArea)), m_message(new QLabel(m_listArea)),
      m_listPage(new QWidget(m_listArea)) {
    setObjectName(QStringLiteral("appMainScreen"));
    m_network->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *opacity = new QGraphicsOpacityEffect(m_network);
    // Keeps the network invisible until fadeInNetwork() raises the opacity.
    opacity->setOpacity(0);
    m_network->setGraphicsEffect(opacity);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto *spinnerBox = new QVBoxLayout(m_loading);
    spinnerBox->addWidget(new BusySpinner(kSpinnerSize, Qt::white, m_loading), 0, Qt::AlignCenter);
    m_message->setObjectName(QStringLiteral("mainListText"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setMargin(kMessageMargin);
    setTextColor(m_message, QColor::fromRgba(kMutedText));
    auto *listBox = new QVBoxLayout(m_listPage);
    listBox->setContentsMargins(0, 0, 0, 0);
    m_listArea->addWidget(m_loading);
    m_listArea->addWidget(m_message);
    m_listArea->addWidget(m_listPage);
    m_column->addWidget(m_listArea, 1);

    m_providers.appScreenState()->setContactList();
    // With `this` as context, a delayed call is dropped if the screen is destroyed first.
    QTimer::singleShot(m_timing.fadeInDelay, this, &AppMainScreen::fadeInNetwork);
    QTimer::singleShot(0, this, &AppMainScreen::listenToSync);
    new StorageNotice(m_providers.storageHealth(), *m_root.overlays(), m_providers.platform().locale, this);
    startPresenceAndAi();

    auto settings = m_providers.uiSettings();
    connect(&settings->networkTheme(), &StateValueSignals::changed, this,
            [this, settings] { m_network->setTheme(settings->networkTheme().get()); });
    connect(&settings->appWallpaper(), &StateValueSignals::changed, this, qOverload<>(&QWidget::update));
    connect(&m_providers.share()->state(), &StateValueSignals::changed, this, &AppMainScreen::refreshMode);
    connect(&m_providers.session()->state(), &StateValueSignals::changed, this, &AppMainScreen::refreshList);
    // Comes before refreshMode(): if listening fails at once, only m_loadError is set, and the
    // refresh that follows puts it on screen. That call also makes the first header and floating
    // button, using the AI state found above.
    listenToChats();
    refreshMode();
}

AppMainScreen::~AppMainScreen() {
    // The keyboard target may still point at m_search, which is destroyed with this screen's
    // children right after this body.
    m_providers.customKeyboardTarget()->clearIfActive(m_search);
}

void AppMainScreen::listenToChats() {
    auto onChats = [this](const ChatListChange &change) {
        // Read before the flags below are changed. A change can go into the existing rows only if
        // the chats were already on show and no error stood in their place.
        const bool wasShown = m_chatsRead && !m_loadError;
        m_chatsRead = true;
        m_loadError.reset();
        // applyInPlace() runs last and only for a partial change; if it returns false, the full
        // refresh takes over.
        if (change.whole || !wasShown || !applyInPlace(change)) refreshList();
    };
    auto onError = [this](const QString &error) {
        // The error takes the place of the list until the next change from the stream clears it.
        m_loadError = error;
        refreshList();
    };
    try {
        // The first screenful shows while the rest is read.
        m_providers.contactsStream()->listenChanges(this, std::move(onChats), std::move(onError),
                                                    LiveChatList::FirstScreen::take);
    } catch (...) {
        m_loadError = userMessageOf(std::current_exception());
    }
}

void AppMainScreen::fadeInNetwork() {
    auto *fade = new QVariantAnimation(this);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(int(m_timing.fadeIn.count()));
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_network->graphicsEffect()))
            effect->setOpacity(value.toDouble());
        // The network's size depends on its opacity, so each step of the fade has to place the
        // layers again.
        placeLayers();
    });
    // Once opaque the network paints straight to the screen again.
    connect(fade, &QVariantAnimation::finished, this, [this] {
        m_network->setGraphicsEffect(nullptr);
        // With the effect gone, placeLayers() takes the scale as exactly 1.
        placeLayers();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// If the service cannot be had, the reason is logged and the screen goes on without sync notices.
void AppMainScreen::listenToSync() {
    try {
        m_sync = m_providers.chatSyncService();
    } catch (...) {
        logTagged(kTag) << "No sync notices:" << describeFailure(std::current_exception());
        return;
    }
    // Made before the connections, because onSyncChanged() uses it without a check. It starts from
    // the present state, against which later changes can be judged.
    m_syncNotices = std::make_unique<SyncNoticeTracker>(m_sync->state());
    connect(m_sync.get(), &ChatSyncService::peerDisconnected, this, &AppMainScreen::showSyncInterrupted);
    connect(m_sync.get(), &ChatSyncService::changed, this, &AppMainScreen::onSyncChanged);
}

void AppMainScreen::showSyncInterrupted() {
    const AppLocalizations strings = m_providers.platform().locale->strings();
    AlertDialog::show(*m_root.overlays(), *m_root.typography(), main_texts::kSyncInterruptedTitle.in(strings),
                      main_texts::kSyncInterruptedText.in(strings), {{main_texts::kOk.in(strings), false, {}}});
}

void AppMainScreen::onSyncChanged() {
    const AppLocalizations strings = m_providers.platform().locale->strings();
    // The tracker sees every change and decides whether it deserves a notice; for `none` nothing
    // is shown.
    switch (m_syncNotices->onChange(m_sync->state())) {
    case SyncNoticeTracker::Notice::none: return;
    case SyncNoticeTracker::Notice::synced: {
        Snackbar notice;
        notice.text = main_texts::kSyncedNotice.in(strings);
        notice.icon = MainSymbols::icon(MainSymbols::Kind::checkCircle, kSnackbarIconSize,
                                        QColor::fromRgba(kSuccessColor));
        notice.duration = kSyncedNoticeDuration;
        m_root.overlays()->showSnackbar(notice);
        return;
    }
    case SyncNoticeTracker::Notice::mediaQuestion: showMediaSyncConfirmationDialog(m_providers, m_root); return;
    case SyncNoticeTracker::Notice::failed: {
        Snackbar notice;
        notice.text = main_texts::kSyncFailedNotice.in(strings);
        notice.icon = MainSymbols::icon(MainSymbols::Kind::syncProblem, kSnackbarIconSize,
                                        QColor::fromRgba(kErrorColor));
        notice.duration = kSyncFailedNoticeDuration;
        notice.persistent = true;
        notice.actionLabel = main_texts::kDetail.in(strings);
        // The snackbar belongs to the overlays and may outlast this screen, so the action captures
        // no part of it and checks that the app still exists.
        notice.onAction = [providers = &m_providers, root = QPointer<VelorinApp>(&m_root)] {
            if (root) SyncScreen::open(*providers, *root);
        };
        m_root.overlays()->showSnackbar(notice);
        return;
    }
    }
}

void AppMainScreen::startPresenceAndAi() {
    std::shared_ptr<WebSocketManager> manager;
    try {
        manager = m_providers.webSocketManager();
    } catch (...) {
        logTagged(kTag) << "No presence requests:" << describeFailure(std::current_exception());
        return;
    }
    // The requester holds only a weak pointer, so its timer does not keep the connection manager
    // alive; once the manager is gone, a request does nothing.
    std::weak_ptr<WebSocketManager> weakManager = manager;
    auto request = [weakManager](bool isOnline) {
        if (auto live = weakManager.lock()) live->outgoing()->requestAllStatuses(isOnline);
    };
    // The setting is read at each call, so switching status sharing on or off takes effect without
    // a new requester.
    auto sharing = [settings = m_providers.uiSettings()] { return settings->statusSharingEnabled().get(); };
    m_presence = std::make_unique<PresenceRequester>(std::move(request), std::move(sharing), m_timing.timers,
                                                     m_timing.presenceInterval);
    m_presence->start();
    // Takes the value known now, as the signal connected next reports only later changes.
    setAiAvailable(manager->events()->canUseAI());
    connect(manager->events(), &WebSocketEventStreams::aiCapabilityUpdates, this, &AppMainScreen::setAiAvailable);
}

// The value is remembered because there is no main header while sharing; refreshMode() passes it
// on to the next one it makes.
void AppMainScreen::setAiAvailable(bool available) {
    m_aiAvailable = available;
    if (m_header) m_header->setAiAvailable(available);
}

void AppMainScreen::toggleSearch() {
    m_searchOpen = !m_searchOpen;
    if (m_searchOpen) {
        m_searchField = new ContactSearchField(m_search, *m_providers.uiSettings(), *m_providers.customKeyboardTarget(),
                                               m_providers.platform().locale->strings(), m_content);
        connect(m_searchField, &ContactSearchField::changed, this, &AppMainScreen::refreshList);
        // Index 0 is the header, normal or sharing, so 1 puts the field between it and the list.
        m_column->insertWidget(1, m_searchField);
    } else {
        // The keyboard target is released before the field goes. The text is cleared only after
        // the field is deleted, so its changed signal cannot set off a refresh of its own; the one
        // at the end covers both cases.
        m_providers.customKeyboardTarget()->clearIfActive(m_search);
        delete m_searchField;
        m_searchField = nullptr;
        m_search->setText({});
    }
    if (m_header) m_header->setSearchOpen(m_searchOpen);
    refreshList();
}

void AppMainScreen::openSettingsDrawer() {
    // In the narrow layout the drawer takes a share of the whole window's width, not of this
    // widget's.
    const int width = ResponsiveMainShell::isWide(this) ? kWideDrawerWidth
                                                        : int(window()->width() * kNarrowDrawerShare);
    m_root.overlays()->openDrawer(new SettingsDrawerContent(m_providers, m_root), width);
}

void AppMainScreen::performShare() {
    auto share = m_providers.share();
    // A copy, since the share state is cleared below.
    const ShareState state = share->state().get();
    const QString myPhone = m_providers.session()->state().get().phone;
    const QList<SharedContact> *chats = m_providers.contactsStream()->value();
    // The chosen ids are put in order with the help of the chat list; if no chats have been read,
    // an empty list is used.
    const QStringList order = ShareSelection::sendOrder(chats ? *chats : QList<SharedContact>{}, state.selectedIds);
    ShareDispatch::Sinks sinks;
    // A sink is filled only if there is something for it, so sharing files alone does not ask for
    // the message repository.
    if (state.text) {
        sinks.sendText = [repository = m_providers.messageRepository(), myPhone](const QString &roomId,
                                                                                  const QString &text) {
            detach(sendSharedText(repository, myPhone, text, roomId), kTag);
        };
    }
    if (!state.files.isEmpty()) {
        sinks.enqueue = [outbox = m_providers.mediaOutbox()](MediaBatch batch) {
            detach(enqueueShared(outbox, std::move(batch)), kTag);
        };
    }
    sinks.fileSize = [](const QString &path) { return QFileInfo(path).size(); };
    ShareDispatch::send(state, order, myPhone, sinks);
    // The sends were only handed over and run detached, so the "sent" notice does not wait for
    // them. Clearing the state signals refreshMode(), which brings back the normal header and
    // button.
    share->clear();
    Snackbar sent;
    sent.text = main_texts::kSent.in(m_providers.platform().locale->strings());
    m_root.overlays()->showSnackbar(sent);
}

QString AppMainScreen::listText() const {
    // The label keeps its old text while another page is in front, so the text counts only when
    // the label is the current one.
    return m_listArea->currentWidget() == m_message ? m_message->text() : QString();
}

// Keeps exactly one of the two headers. One that already fits is kept, so choosing another chat
// while sharing updates the button and list without rebuilding the header. On the first call
// neither exists and one is made.
void AppMainScreen::refreshMode() {
    const bool sharing = m_providers.share()->state().get().isSharing;
    if (sharing && !m_shareHeader) {
        delete m_header;
        m_header = nullptr;
        m_shareHeader = new ShareHeader(m_providers, m_root, m_content);
        m_column->insertWidget(0, m_shareHeader);
    } else if (!sharing && !m_header) {
        delete m_shareHeader;
        m_shareHeader = nullptr;
        m_header = new MainScreenHeader(m_providers, m_root, m_content);
        // A new header knows nothing of what happened before it, so it is given the search and AI
        // state kept by the screen.
        m_header->setSearchOpen(m_searchOpen);
        m_header->setAiAvailable(m_aiAvailable);
        connect(m_header, &MainScreenHeader::searchToggled, this, &AppMainScreen::toggleSearch);
        connect(m_header, &MainScreenHeader::settingsRequested, this, &AppMainScreen::openSettingsDrawer);
        m_column->insertWidget(0, m_header);
    }
    refreshList();
    refreshFloatingButton();
}

// The checks run by rank: an error hides everything, then comes loading while no chats have been
// read, then the text for an empty result, and last the list.
void AppMainScreen::refreshList() {
    const AppLocalizations strings = m_providers.platform().locale->strings();
    if (m_loadError) {
        m_message->setText(main_texts::kLoadFailed.in(strings) + *m_loadError);
        m_listArea->setCurrentWidget(m_message);
        return;
    }
    // Until the first change has arrived the stream is not asked for its value, and the loading
    // page stays.
    const QList<SharedContact> *chats = m_chatsRead ? m_providers.contactsStream()->value() : nullptr;
    if (!chats) {
        m_listArea->setCurrentWidget(m_loading);
        return;
    }
    ChatListFilter::Input input;
    input.chats = *chats;
    input.ownPhone = m_providers.session()->state().get().phone;
    input.searchOpen = m_searchOpen;
    input.query = m_search->text();
    input.isSharing = m_providers.share()->state().get().isSharing;
    const ChatListView view = ChatListFilter::apply(input, strings);
    if (view.contacts.isEmpty()) {
        // A list that comes back later starts without insertion animations.
        delete m_list;
        m_list = nullptr;
        m_message->setText(view.emptyText);
        m_listArea->setCurrentWidget(m_message);
        return;
    }
    if (!m_list) {
        m_list = new AnimatedContactList(m_providers, m_root, m_listPage);
        m_listPage->layout()->addWidget(m_list);
    }
    // Filled before its page comes to the front: rows given while the list is not visible appear
    // in place without moving.
    m_list->setContacts(view.contacts);
    m_listArea->setCurrentWidget(m_listPage);
}

// A change of a few chats reaches the shown rows without filtering the
// whole list again. A search in progress, or a list that empties, takes the
// whole way.
bool AppMainScreen::applyInPlace(const ChatListChange &change) {
    // Works only on a list that is already in front; otherwise refreshList() has to choose the
    // page first.
    if (!m_list || m_listArea->currentWidget() != m_listPage) return false;
    // An open search field with no text filters nothing, so it does not stand in the way.
    if (m_searchOpen && !m_search->text().isEmpty()) return false;
    const QString ownPhone = m_providers.session()->state().get().phone;
    const QList<SharedContact> placed = ChatListFilter::withoutOwnNumber(change.placed, ownPhone);
    QStringList removed = change.removed;
    // If the user's own number was filtered out of the change, it is reported as removed, so a row
    // it may already have goes away. With two placed and one of them the own number, the sizes are
    // 1 and 2 and that phone joins `removed`.
    if (placed.size() != change.placed.size())
        for (const SharedContact &contact : change.placed)
            if (!placed.contains(contact)) removed.append(contact->phone);
    m_list->applyChange(placed, removed, *m_providers.contactsStream());
    // An emptied list returns false, which makes the caller run refreshList() and show the text
    // for an empty list.
    return !m_list->isEmpty();
}

// Builds the button anew each time, because its kind and the number in its label depend on the
// share state. While sharing with nothing chosen there is none, and m_floating stays null.
void AppMainScreen::refreshFloatingButton() {
    delete m_floating;
    m_floating = nullptr;
    const ShareState share = m_providers.share()->state().get();
    if (share.isSharing) {
        if (share.selectedIds.isEmpty()) return;
        const AppLocalizations strings = m_providers.platform().locale->strings();
        // The prefix text is followed by the number of chosen chats and the closing bracket added
        // here.
        auto *send = new QPushButton(main_texts::kSendPrefix.in(strings) + QString::number(share.selectedIds.size()) +
                                         QStringLiteral(")"),
                                     this);
        send->setObjectName(QStringLiteral("shareSendButton"));
        send->setIcon(MainSymbols::icon(MainSymbols::Kind::send, kSendIconSize, Qt::white));
        send->setCursor(Qt::PointingHandCursor);
        connect(send, &QPushButton::clicked, this, &AppMainScreen::performShare);
        m_floating = send;
    } else {
        auto *add = new PlainAddButton(this);
        connect(add, &PlainAddButton::clicked, this, [this] { AddContactFlow::showAddOptions(m_providers, m_root); });
        m_floating = add;
    }
    // A child made after its parent is on screen stays hidden until it is shown explicitly.
    m_floating->show();
    placeLayers();
}

void AppMainScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRectF area = rect();
    // The wallpaper is this widget's own background, so the network, veil and content lie above
    // it.
    p.fillRect(area, m_providers.uiSettings()->appWallpaper().get().buildDecoration(area));
}

void AppMainScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeLayers();
}

void AppMainScreen::placeLayers() {
    const QRect area = rect();
    double scale = 1.0;
    // While the fade effect exists the network shrinks as it grows opaque: 1.06 at opacity 0, 1.03
    // at 0.5 and 1.0 at 1. Without the effect the scale stays 1.
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_network->graphicsEffect()))
        scale = kNetworkStartScale - (kNetworkStartScale - 1.0) * effect->opacity();
    const QSize grown(int(area.width() * scale), int(area.height() * scale));
    // Centred, so that the excess spreads evenly: at 1000 px wide and scale 1.06 about 30 px reach
    // past each side, where the parent clips them.
    m_network->setGeometry(QRect(QPoint(area.center().x() - grown.width() / 2, area.center().y() - grown.height() / 2),
                                 grown));
    m_veil->setGeometry(area);
    m_content->setGeometry(area);
    // The stacking is restored on every call: network at the bottom, veil just under the content,
    // and the floating button on top.
    m_network->lower();
    m_veil->stackUnder(m_content);
    if (!m_floating) return;
    m_floating->adjustSize();
    const QSize size = m_floating->sizeHint();
    // QRect::right() is the last pixel inside, one less than the width, hence the + 1. In a width
    // of 400 a 56 px button starts at 399 - 16 - 56 + 1 = 328 and ends 16 px before the edge.
    m_floating->setGeometry(area.right() - kButtonMargin - size.width() + 1,
                            area.bottom() - kButtonMargin - size.height() + 1, size.width(), size.height());
    m_floating->raise();
}

} // namespace velorin
