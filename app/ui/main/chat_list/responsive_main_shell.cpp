/*
 * Lays out the signed-in screen as one or two panes by the shell's own width. resizeEvent calls
 * build on the first layout and whenever the width crosses the limit, and build replaces the list,
 * the divider and the chat pane together. A non-null m_chatPane stands for the wide layout in the
 * other methods. When wide, openChat only sets the selected contact; the change signal then leads
 * to showSelectedChat, which fills the pane. When narrow, openChat pushes a page and leaves the
 * selection alone.
 */
#include "ui/main/chat_list/responsive_main_shell.h"

#include "composition/providers/providers.h"
#include "composition/providers/ui_providers.h"
#include "l10n/app_strings.h"
#include "l10n/main_screen_texts.h"
#include "state/app_screen_state.h"
#include "ui/chat/chat_screen.h"
#include "ui/components/navigator.h"
#include "ui/main/chat_list/app_main_screen.h"
#include "ui/main/chat_list/main_symbols.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"
#include "velorin_app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kEmptyIconSize = 96;
constexpr int kEmptyGap = 16;
constexpr double kEmptyTextSize = 16;

// The pane while no chat is open.
class EmptyChatPane : public QWidget {
public:
    EmptyChatPane(Typography &typography, const AppLocalizations &strings) {
        setObjectName(QStringLiteral("emptyChatPane"));
        fillBackground(this, QColor::fromRgba(kNearBlack));
        auto *column = new QVBoxLayout(this);
        column->addStretch();
        auto *icon = new QLabel(this);
        icon->setPixmap(MainSymbols::pixmap(MainSymbols::Kind::forum, kEmptyIconSize, QColor::fromRgba(kFaintIcon), devicePixelRatioF()));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        column->addSpacing(kEmptyGap);
        auto *text = new QLabel(main_texts::kPickAChat.in(strings), this);
        text->setObjectName(QStringLiteral("emptyChatPaneText"));
        setTextColor(text, QColor::fromRgba(kHintText));
        typography.apply(text, kEmptyTextSize);
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addStretch();
    }
};

// The line between the list and the pane.
class PaneDivider : public QWidget {
public:
    PaneDivider() {
        setObjectName(QStringLiteral("paneDivider"));
        setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), withAlpha(Qt::white, kDividerOpacity)); }
};

} // namespace

// No list is built here, as the width is not known yet; the first resize event does it. The
// selection stays connected in both layouts, and showSelectedChat itself returns when there is no
// pane.
ResponsiveMainShell::ResponsiveMainShell(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root), m_row(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("responsiveMainShell"));
    fillBackground(this, Qt::black);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    connect(&m_providers.uiSettings()->selectedChatContact(), &StateValueSignals::changed, this,
            &ResponsiveMainShell::showSelectedChat);
    m_providers.chatOpener().attach(this, [this](Contact contact) { openChat(contact); });
}

ResponsiveMainShell::~ResponsiveMainShell() = default;

// Measures the top-level window holding the widget, while resizeEvent measures the shell.
bool ResponsiveMainShell::isWide(const QWidget *widget) {
    return widget->window()->width() >= kWideWidth;
}

ResponsiveMainShell *ResponsiveMainShell::of(const QWidget *widget) {
    // The search starts at the parent, so a shell passed in does not find itself. A null widget
    // gives null.
    for (QWidget *ancestor = widget ? widget->parentWidget() : nullptr; ancestor; ancestor = ancestor->parentWidget())
        if (auto *shell = qobject_cast<ResponsiveMainShell *>(ancestor)) return shell;
    return nullptr;
}

void ResponsiveMainShell::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const bool twoPane = width() >= kWideWidth;
    // Before the first build the optional is empty and so differs from both true and false, which
    // makes the first resize always build. After that 790 to 820 rebuilds, while 820 to 900 does
    // not.
    if (m_builtTwoPane != twoPane) build(twoPane);
}

void ResponsiveMainShell::build(bool twoPane) {
    m_builtTwoPane = twoPane;
    // Hidden at once, so the layout gives the old widgets no room beside the new ones, but deleted
    // only from the event loop, so that any of their code still running can finish first.
    for (QWidget *old : {static_cast<QWidget *>(m_mainScreen), m_divider, static_cast<QWidget *>(m_chatPane)}) {
        if (!old) continue;
        old->hide();
        old->deleteLater();
    }
    // Cleared before the narrow branch returns, since it sets neither; a stale m_chatPane would
    // make isTwoPane true and send chats to a pane about to be deleted.
    m_divider = nullptr;
    m_chatPane = nullptr;
    m_mainScreen = new AppMainScreen(m_providers, m_root, this);
    if (!twoPane) {
        m_row->addWidget(m_mainScreen);
        return;
    }
    // The list keeps its 440 px and the pane gets the rest through its stretch factor: at a width
    // of 800, 800 - 440 - 1 = 359.
    m_mainScreen->setFixedWidth(kListWidth);
    m_row->addWidget(m_mainScreen);
    // Made without a parent; adding it to the row makes the shell its parent and owner.
    m_divider = new PaneDivider;
    m_row->addWidget(m_divider);
    m_chatPane = new Navigator(this);
    m_chatPane->setObjectName(QStringLiteral("chatPane"));
    // What the pane shows never keeps the window from narrowing into one pane.
    m_chatPane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_chatPane->push(new EmptyChatPane(*m_root.typography(), m_providers.platform().locale->strings()));
    m_row->addWidget(m_chatPane, 1);
}

void ResponsiveMainShell::showSelectedChat() {
    // The narrow layout shows no pane: nothing appears, so nothing is marked.
    if (!m_chatPane) return;
    const std::optional<Contact> selected = m_providers.uiSettings()->selectedChatContact().get();
    if (selected) {
        // The chat marks itself as shown when it comes into view (not behind
        // the lock screen or another page).
        m_chatPane->replaceAll(new ChatScreen(m_providers, m_root, *selected, ChatScreen::Placement::pane));
    } else {
        // With no chat selected, the app's screen state goes back to the contact list before the
        // empty pane replaces the page stack.
        m_providers.appScreenState()->setContactList();
        m_chatPane->replaceAll(new EmptyChatPane(*m_root.typography(), m_providers.platform().locale->strings()));
    }
}

void ResponsiveMainShell::openChat(const Contact &contact) {
    if (m_chatPane) {
        m_providers.uiSettings()->selectedChatContact().set(contact);
        return;
    }
    ChatScreen::push(m_providers, m_root, contact);
}

} // namespace velorin
