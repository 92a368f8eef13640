/*
 * Turns a set of optional actions into the header's menu button and its bottom sheet. entries()
 * picks and orders the lines from the chat's kind and the actions that are set; openSheet() calls
 * it afresh at each opening and makes a button for each entry or a line for each divider. An
 * entry's kind decides only how it looks, while what a click does is carried by the entry's own
 * function.
 */
#include "ui/chat/header/chat_header_overflow_menu.h"

#include "l10n/chat_header_texts.h"
#include "ui/components/divider_line.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/widget_colors.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kMenuIcon = 24;
constexpr int kEntryIcon = 24;
constexpr int kBottomGap = 8;
constexpr int kBottomPadding = 16;
constexpr QRgb kLeaveRed = kErrorColor;

using Kind = ChatHeaderMenuEntry::Kind;
namespace texts = chat_header_texts;

// An empty std::function tests false, so an unset action leaves no entry. This is also why
// openSheet can call an entry's action unchecked: only dividers carry an empty one, and they get
// no button.
void addIf(QList<ChatHeaderMenuEntry> &list, Kind kind, TextPair text, const char *icon,
           const std::function<void()> &action) {
    if (action) list.append({kind, text, icon, action});
}

QPushButton *entryRow(const ChatHeaderMenuEntry &entry, const AppLocalizations &strings, QWidget *parent) {
    const bool isLeave = entry.kind == Kind::leaveGroup;
    const QColor colour = QColor::fromRgba(isLeave ? kLeaveRed : 0xFFFFFFFF);
    auto *row = new QPushButton(MaterialIcons::icon(entry.icon, kEntryIcon, colour), entry.text.in(strings), parent);
    row->setObjectName(QStringLiteral("chatMenuEntry"));
    row->setIconSize(QSize(kEntryIcon, kEntryIcon));
    row->setCursor(Qt::PointingHandCursor);
    // The three values are filled in by one arg() call, in a single pass. The second is either the
    // bold weight for the leave entry or nothing.
    row->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; text-align: left;"
                                      " padding: 12px 16px; border: none; font-size: 16px; %2 }"
                                      "QPushButton:hover { background: %3; }")
                           .arg(colour.name(), isLeave ? QStringLiteral("font-weight: bold;") : QString(),
                                cssColor(kHoverFill)));
    return row;
}

} // namespace

QList<ChatHeaderMenuEntry> ChatHeaderOverflowMenu::entries(bool isGroup, const ChatHeaderMenuActions &actions) {
    QList<ChatHeaderMenuEntry> list;
    addIf(list, Kind::shareLocation, texts::kShareLocation, "location_on", actions.onShareLocation);
    addIf(list, Kind::mediaGallery, texts::kMediaGallery, "collections", actions.onMediaGallery);
    addIf(list, Kind::documents, texts::kDocuments, "description", actions.onDocuments);
    addIf(list, Kind::search, texts::kSearchInMessages, "search", actions.onToggleSearch);
    // One-to-one chats end here, so group actions have no effect for them even if set. With every
    // action set they get 4 + 1 = 5 entries.
    if (!isGroup) {
        addIf(list, Kind::safetyNumber, texts::kSafetyNumber, "verified_user", actions.onSafetyNumber);
        return list;
    }
    // Added for every group, whereas the second divider appears only together with the leave
    // entry. With every action set a group gets 4 + 1 + 5 + 1 + 1 = 12 entries.
    list.append({Kind::divider, {"", ""}, "", {}});
    addIf(list, Kind::groupSettings, texts::kGroupSettings, "settings", actions.onGroupSettings);
    addIf(list, Kind::createPoll, texts::kCreatePoll, "poll", actions.onCreatePoll);
    addIf(list, Kind::createEvent, texts::kCreateEvent, "event", actions.onCreateEvent);
    addIf(list, Kind::groupMembers, texts::kGroupMembers, "group", actions.onGroupMembers);
    addIf(list, Kind::addMember, texts::kAddMember, "person_add", actions.onAddMember);
    if (actions.onLeaveGroup) {
        list.append({Kind::divider, {"", ""}, "", {}});
        list.append({Kind::leaveGroup, texts::kLeaveTheGroup, "exit_to_app", actions.onLeaveGroup});
    }
    return list;
}

// The overlay host is not owned and is used without a null check when the sheet opens, so it has
// to outlive the button.
ChatHeaderOverflowMenu::ChatHeaderOverflowMenu(OverlayHost *overlays, AppLocalizations strings, bool isGroup,
                                               ChatHeaderMenuActions actions, QWidget *parent)
    : QToolButton(parent), m_overlays(overlays), m_strings(std::move(strings)), m_isGroup(isGroup),
      m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("chatMenuButton"));
    setAutoRaise(true);
    setIcon(MaterialIcons::icon("more_vert", kMenuIcon, Qt::white));
    setIconSize(QSize(kMenuIcon, kMenuIcon));
    setToolTip(texts::kMoreOptions.in(m_strings));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &ChatHeaderOverflowMenu::openSheet);
}

void ChatHeaderOverflowMenu::openSheet() {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("chatMenuSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, kBottomPadding);
    column->setSpacing(0);
    // The click handlers need the overlay, but it exists only once the finished content has been
    // shown. They share this holder, which the last line of the method fills; the QPointer in it
    // turns null when the overlay is destroyed.
    auto sheet = std::make_shared<QPointer<Overlay>>();
    for (const ChatHeaderMenuEntry &entry : entries(m_isGroup, m_actions)) {
        if (entry.kind == Kind::divider) {
            column->addWidget(dividerLine(content));
            continue;
        }
        auto *row = entryRow(entry, m_strings, content);
        // The action is copied, because `entry` refers into a temporary list that is gone after
        // the loop, long before a click.
        connect(row, &QPushButton::clicked, content, [sheet, action = entry.action] {
            if (*sheet) (*sheet)->dismiss();
            action();
        });
        column->addWidget(row);
    }
    column->addSpacing(kBottomGap);
    *sheet = m_overlays->showBottomSheet(content);
}

} // namespace velorin
