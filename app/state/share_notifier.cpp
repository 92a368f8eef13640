/*
 * Every change builds a whole new ShareState and stores it in m_state. setFiles and setText pass
 * an empty chat set, which is what drops the earlier selection.
 */
#include "state/share_notifier.h"

namespace velorin {

void ShareNotifier::setFiles(QStringList files) {
    m_state.set(m_state.get().copyWith({}, {.files = std::move(files), .isSharing = true}));
}

void ShareNotifier::setText(QString text) {
    m_state.set(m_state.get().copyWith({}, {.isSharing = true, .text = std::move(text)}));
}

void ShareNotifier::toggleSelection(const QString &chatId) {
    QSet<QString> chosen = m_state.get().selectedIds;
    if (!chosen.remove(chatId)) chosen.insert(chatId);
    m_state.set(m_state.get().copyWith(std::move(chosen)));
}

void ShareNotifier::clear() {
    m_state.set(ShareState{});
}

} // namespace velorin
