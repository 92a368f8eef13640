/*
 * Builds the header once and lets `refresh` fill in what changes: the select-all button's label
 * and visibility, and the lines under the title. Share changes and chat list results both lead to
 * `refresh`, which reads the current state from the providers instead of keeping a copy. Clicks
 * change only the share notifier; the header then follows through its change signal.
 */
#include "ui/main/share/share_header.h"

#include "composition/providers/providers.h"
#include "data/repository/live_chat_list.h"
#include "l10n/app_strings.h"
#include "l10n/main_screen_texts.h"
#include "state/session_notifier.h"
#include "state/share_notifier.h"
#include "ui/main/chat_list/main_symbols.h"
#include "ui/main/share/share_selection.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"
#include "velorin_app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr double kTitlePx = 24;
constexpr int kIconSize = 24;

// Before the chats have been read `value()` is null, which counts as an empty list here. The own
// number is read from the session at each call, so a later sign-in is taken into account.
QList<SharedContact> currentCandidates(Providers &providers) {
    const QList<SharedContact> *chats = providers.contactsStream()->value();
    const QString ownPhone = providers.session()->state().get().phone;
    return ShareSelection::candidates(chats ? *chats : QList<SharedContact>{}, ownPhone);
}

} // namespace

ShareHeader::ShareHeader(Providers &providers, VelorinApp &root, QWidget *parent)
    : QWidget(parent), m_providers(providers), m_selectAll(new QPushButton(this)), m_subtitles(new QVBoxLayout) {
    setObjectName(QStringLiteral("shareHeader"));
    const AppLocalizations strings = providers.platform().locale->strings();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 16, 8);
    auto *row = new QHBoxLayout;
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("shareClose"));
    close->setAutoRaise(true);
    close->setIconSize(QSize(kIconSize, kIconSize));
    close->setIcon(MainSymbols::icon(MainSymbols::Kind::close, kIconSize, Qt::white));
    connect(close, &QToolButton::clicked, this, [share = providers.share()] { share->clear(); });
    row->addWidget(close);
    auto *title = new QLabel(main_texts::kShareWith.in(strings), this);
    root.typography()->apply(title, kTitlePx);
    // Made bold after the typography is applied, so that the bold face starts from the font it
    // set.
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title, 1);
    m_selectAll->setObjectName(QStringLiteral("shareSelectAll"));
    m_selectAll->setProperty("variant", QStringLiteral("text"));
    m_selectAll->setStyleSheet(
        QStringLiteral("color: %1;").arg(QColor::fromRgba(kPrimaryColor).lighter(170).name()));
    m_selectAll->setCursor(Qt::PointingHandCursor);
    connect(m_selectAll, &QPushButton::clicked, this, &ShareHeader::toggleAll);
    row->addWidget(m_selectAll);
    column->addLayout(row);
    // Indents the lines by 24 + 16 = 40 pixels, past the close button's icon.
    m_subtitles->setContentsMargins(kIconSize + 16, 0, 0, 0);
    column->addLayout(m_subtitles);
    connect(&providers.share()->state(), &StateValueSignals::changed, this, &ShareHeader::refresh);
    // A share handed over as the program starts comes before the chats are
    // read: the candidates are known only once they are.
    connect(providers.contactsStream().get(), &LiveChatList::resultReady, this, &ShareHeader::refresh);
    // Fills the header for a share already present; the signals report only later changes.
    refresh();
}

QPushButton *ShareHeader::selectAllButton() const {
    // `isHidden` reflects the explicit `setVisible` from `refresh`, so the answer holds even
    // before the window is shown; `isVisible` would be false then.
    return m_selectAll->isHidden() ? nullptr : m_selectAll;
}

QStringList ShareHeader::subtitles() const {
    QStringList texts;
    for (int i = 0; i < m_subtitles->count(); ++i)
        if (auto *label = qobject_cast<QLabel *>(m_subtitles->itemAt(i)->widget())) texts.append(label->text());
    return texts;
}

void ShareHeader::refresh() {
    const AppLocalizations strings = m_providers.platform().locale->strings();
    const ShareState share = m_providers.share()->state().get();
    const QList<SharedContact> candidates = currentCandidates(m_providers);
    m_selectAll->setVisible(!candidates.isEmpty());
    // With no candidates `allSelected` is true, but the button is hidden then, so its label does
    // not show.
    m_selectAll->setText(ShareSelection::allSelected(candidates, share.selectedIds)
                             ? main_texts::kDeselectAll.in(strings)
                             : main_texts::kSelectAll.in(strings));
    // A layout item does not own its label, so both are deleted; otherwise the old lines would
    // stay on the header as its children.
    while (QLayoutItem *item = m_subtitles->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QStringList lines;
    if (!share.files.isEmpty())
        lines.append(main_texts::kSharingPrefix.in(strings) + QString::number(share.files.size()) +
                     main_texts::kFilesSuffix.in(strings));
    if (share.text) lines.append(main_texts::kSharingText.in(strings) + ShareSelection::shortened(*share.text));
    for (const QString &line : lines) {
        auto *label = new QLabel(line, this);
        // Holds the shared text as it came from another program.
        label->setTextFormat(Qt::PlainText);
        setTextColor(label, QColor::fromRgba(kMidGrey));
        label->setAlignment(Qt::AlignLeft);
        m_subtitles->addWidget(label);
    }
}

void ShareHeader::toggleAll() {
    auto share = m_providers.share();
    // The ids are fixed before the first toggle, since each toggle alters the selection they are
    // derived from. With chats A, B and C and only B chosen, A and C are toggled.
    const QStringList ids = ShareSelection::idsToToggle(currentCandidates(m_providers), share->state().get().selectedIds);
    for (const QString &id : ids) share->toggleSelection(id);
}

} // namespace velorin
