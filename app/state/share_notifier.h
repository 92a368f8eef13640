#pragma once

#include "core/utils/state_value.h"
#include "state/share_state.h"

namespace velorin {

// The share state of the process. A new share that arrives before `clear`
// keeps the other half of the earlier one (files stay when only text comes,
// and the reverse) and empties the chosen chats. None of it can fail.
class ShareNotifier {
public:
    const StateValue<ShareState> &state() const { return m_state; }

    void setFiles(QStringList files);
    void setText(QString text);
    // Adds the chat to the chosen ones, or removes it when it is there.
    void toggleSelection(const QString &chatId);
    void clear();

private:
    StateValue<ShareState> m_state{ShareState{}};
};

} // namespace velorin
