/*
 * Builds the top row of the main screen and swaps its AI controls in and out. The constructor lays
 * out the title, the two indicators, search and settings from left to right, and remembers in
 * m_aiSlot where the AI controls belong. setAiAvailable later creates or deletes the pair at that
 * slot. Search and settings clicks are only passed on as signals, and the owner reports back
 * through setSearchOpen, while the AI shortcut opens its page on the root navigator itself.
 */
#include "ui/main/chat_list/main_screen_header.h"

#include "composition/providers/providers.h"
#include "core/utils/failure_description.h"
#include "core/utils/log.h"
#include "infra/websocket/websocket_manager.h"
#include "l10n/app_strings.h"
#include "l10n/main_screen_texts.h"
#include "ui/ai/ai_page.h"
#include "ui/components/elided_label.h"
#include "ui/components/navigator.h"
#include "ui/main/chat_list/ai_online_indicator.h"
#include "ui/main/chat_list/ai_shortcut_button.h"
#include "ui/main/chat_list/data_traffic_indicator.h"
#include "ui/main/chat_list/main_symbols.h"
#include "ui/sync/sync_status_indicator.h"
#include "ui/theme/typography.h"
#include "velorin_app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin main]";
constexpr int kIconSize = 24;
constexpr double kTitlePx = 22;

QToolButton *iconButton(MainSymbols::Kind kind, const QString &name, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setIcon(MainSymbols::icon(kind, kIconSize, Qt::white));
    return button;
}

} // namespace

MainScreenHeader::MainScreenHeader(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_root(root), m_row(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("mainScreenHeader"));
    const AppLocalizations strings = providers.platform().locale->strings();
    m_row->setContentsMargins(16, 8, 8, 8);
    m_row->setSpacing(6);
    auto *title = new ElidedLabel(main_texts::kTitle.in(strings), this);
    title->setObjectName(QStringLiteral("mainScreenTitle"));
    root.typography()->apply(title, kTitlePx);
    // Copied from the label after the typography has been applied, so bold is added to that font
    // rather than replacing it.
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    m_row->addWidget(title, 1);
    // Each indicator has its own try block: if one cannot be built, the failure is logged, the row
    // goes on without it and the other is still tried.
    try {
        m_row->addWidget(new DataTrafficIndicator(*providers.webSocketManager()->events(), strings, this));
    } catch (...) {
        logTagged(kTag) << "No traffic indicator:" << describeFailure(std::current_exception());
    }
    try {
        m_row->addWidget(new SyncStatusIndicator(providers, root, this));
    } catch (...) {
        logTagged(kTag) << "No sync indicator:" << describeFailure(std::current_exception());
    }
    // Counted after the indicators, since either may be absent: 3 with both, 2 with one, 1 with
    // none. Items before this position must stay as they are, or the AI controls would land in the
    // wrong place.
    m_aiSlot = m_row->count();
    m_search = iconButton(MainSymbols::Kind::search, QStringLiteral("mainSearchButton"), this);
    connect(m_search, &QToolButton::clicked, this, &MainScreenHeader::searchToggled);
    m_row->addWidget(m_search);
    auto *settings = iconButton(MainSymbols::Kind::settings, QStringLiteral("mainSettingsButton"), this);
    connect(settings, &QToolButton::clicked, this, &MainScreenHeader::settingsRequested);
    m_row->addWidget(settings);
}

void MainScreenHeader::setSearchOpen(bool open) {
    m_search->setIcon(MainSymbols::icon(open ? MainSymbols::Kind::close : MainSymbols::Kind::search, kIconSize,
                                        Qt::white));
}

void MainScreenHeader::setAiAvailable(bool available) {
    // A repeated value changes nothing, so a second pair is never built. The shortcut and the
    // status are set and cleared together, which lets hasAiControls test just one of them.
    if (available == hasAiControls()) return;
    if (!available) {
        // Deleting a widget also takes it out of the layout. The raw pointers must be cleared by
        // hand, as hasAiControls reads m_aiShortcut.
        delete m_aiShortcut;
        delete m_aiStatus;
        m_aiShortcut = nullptr;
        m_aiStatus = nullptr;
        return;
    }
    m_aiShortcut = new AiShortcutButton(this);
    QPointer<VelorinApp> root(&m_root);
    connect(m_aiShortcut, &AiShortcutButton::clicked, this, [root, providers = &m_providers] {
        if (!root) return;
        auto *page = new AiPage(std::nullopt, AiPageServices::from(*providers, *root));
        // The page is the context of its own connection and the lambda holds only the guarded
        // root, so going back works even if this header is gone by then.
        connect(page, &AiPage::backRequested, page, [root] {
            if (root) root->navigator()->pop();
        });
        root->navigator()->push(page);
    });
    m_aiStatus = new AiOnlineIndicator(*m_providers.webSocketManager()->events(),
                                       m_providers.platform().locale->strings(), this);
    // With a slot of 3 the shortcut goes to 3 and the status to 4, which moves search from 3 to 5.
    m_row->insertWidget(m_aiSlot, m_aiShortcut);
    m_row->insertWidget(m_aiSlot + 1, m_aiStatus);
}

} // namespace velorin
