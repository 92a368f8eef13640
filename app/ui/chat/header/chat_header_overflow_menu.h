#pragma once

#include "l10n/app_localizations.h"
#include "l10n/text_pair.h"

#include <QList>
#include <QString>
#include <QToolButton>

#include <functional>

namespace velorin {

class OverlayHost;

// What the chat's menu of further options can do. An action left empty has
// no entry: the chat screen gives only what this chat and this build offer.
struct ChatHeaderMenuActions {
    std::function<void()> onShareLocation;
    std::function<void()> onMediaGallery;
    std::function<void()> onDocuments;
    std::function<void()> onToggleSearch;
    // One-to-one chats only.
    std::function<void()> onSafetyNumber;
    // Groups only.
    std::function<void()> onGroupSettings;
    std::function<void()> onCreatePoll;
    std::function<void()> onCreateEvent;
    std::function<void()> onGroupMembers;
    std::function<void()> onAddMember;
    std::function<void()> onLeaveGroup;
};

// One line of the menu's sheet; a divider has no text and no action.
struct ChatHeaderMenuEntry {
    enum class Kind { shareLocation, mediaGallery, documents, search, safetyNumber, divider, groupSettings,
                      createPoll, createEvent, groupMembers, addMember, leaveGroup };
    Kind kind;
    TextPair text;
    const char *icon;
    std::function<void()> action;
};

// The menu button of the header and the sheet it opens.
class ChatHeaderOverflowMenu : public QToolButton {
    Q_OBJECT
public:
    // The entries in their order for a chat of this kind: the four of every
    // chat, then the safety number for a person, or the group's own entries.
    static QList<ChatHeaderMenuEntry> entries(bool isGroup, const ChatHeaderMenuActions &actions);

    ChatHeaderOverflowMenu(OverlayHost *overlays, AppLocalizations strings, bool isGroup,
                           ChatHeaderMenuActions actions, QWidget *parent = nullptr);

    // Opens the sheet; every entry closes it first and then acts.
    void openSheet();

private:
    OverlayHost *m_overlays;
    AppLocalizations m_strings;
    bool m_isGroup;
    ChatHeaderMenuActions m_actions;
};

} // namespace velorin
