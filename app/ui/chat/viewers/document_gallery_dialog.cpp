/*
 * Shows a chat's documents as a full-window list of cards, opens one on a tap, and pins or deletes
 * the selected ones. m_documents holds the messages in display order, m_cards the card of each at
 * the same position, and m_selected the picked ids. A change of selection goes through
 * refreshCards and refreshHeader, which keep the cards, while a new order goes through
 * rebuildList, which replaces them. Pinning and deletion are coroutines that check that the dialog
 * still lives after a wait before they touch it.
 */
#include "ui/chat/viewers/document_gallery_dialog.h"

#include "composition/providers/ui_providers.h"
#include "core/utils/async.h"
#include "data/local/media_cache.h"
#include "data/local/media_cache_keys.h"
#include "l10n/viewer_texts.h"
#include "ui/chat/viewers/gallery_deletion.h"
#include "ui/components/flying_network.h"
#include "ui/components/icon_tool_button.h"
#include "ui/components/overlay.h"
#include "ui/components/overlay_host.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/shown_text.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin file]";
constexpr int kNetworkNodes = 50;
constexpr int kHeaderHeight = 56;
constexpr int kIconSize = 24;
constexpr double kTitleSize = 18;
constexpr int kCardHeight = 68;
constexpr int kBadgeSize = 44;
constexpr int kPinBadgeSize = 16;
constexpr qreal kCardRadius = 12;
constexpr QRgb kSelectionBlue = 0xFF2196F3;
// The first byte is the alpha: 0x33 is 51 of 255, the selection blue at 20 %. kOutlinedPin below
// is the same blue at 0x99, 60 %.
constexpr QRgb kSelectedTint = 0x332196F3;
constexpr QRgb kCardFill = 0x0DFFFFFF;
constexpr QRgb kCardBorder = 0x1AFFFFFF;
constexpr QRgb kArchiveOrange = 0xFFFB8C00;
constexpr QRgb kGenericBlueGrey = 0xFF607D8B;
constexpr QRgb kOutlinedPin = 0x992196F3;

// One document's card: badge, name, size and where the file is, and a
// check while selected. A click taps it, a still press selects it.
class DocumentCard : public QWidget {
public:
    DocumentCard(DocumentGalleryDialog::Badge badge, bool pinned, QString name, QString subtitle, bool selected,
                 std::chrono::milliseconds longPress, QWidget *parent)
        : QWidget(parent), m_badge(badge), m_pinned(pinned), m_name(std::move(name)), m_subtitle(std::move(subtitle)),
          m_selected(selected), m_longPress(new QTimer(this)) {
        setObjectName(QStringLiteral("documentCard"));
        setFixedHeight(kCardHeight);
        setCursor(Qt::PointingHandCursor);
        m_longPress->setSingleShot(true);
        m_longPress->setInterval(int(longPress.count()));
        connect(m_longPress, &QTimer::timeout, this, [this] {
            // Set before the callback, so that the release ending this press is not taken as a tap
            // as well.
            m_longPressed = true;
            if (onLongPress) onLongPress();
        });
    }

    const QString &subtitle() const { return m_subtitle; }
    void setSubtitle(QString subtitle) {
        m_subtitle = std::move(subtitle);
        update();
    }
    void setSelected(bool selected) {
        m_selected = selected;
        update();
    }
    const QString &name() const { return m_name; }
    DocumentGalleryDialog::Badge badge() const { return m_badge; }
    bool pinned() const { return m_pinned; }
    bool selected() const { return m_selected; }

    // Either may be left empty; the gesture then does nothing.
    std::function<void()> onTap;
    std::function<void()> onLongPress;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the middle of the 1-px border on pixel centres, so the
        // straight edges stay sharp and none of the line is cut off.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(QColor::fromRgba(m_selected ? kSelectionBlue : kCardBorder), 1));
        painter.setBrush(QColor::fromRgba(m_selected ? kSelectedTint : kCardFill));
        painter.drawRoundedRect(box, kCardRadius, kCardRadius);

        // In the 68-px card the 44-px badge starts at y = (68 - 44) / 2 = 12, the same as its
        // distance from the left edge.
        const QRectF badge(12, (height() - kBadgeSize) / 2.0, kBadgeSize, kBadgeSize);
        QRgb fill = kGenericBlueGrey;
        std::string_view icon = "insert_drive_file";
        if (m_badge == DocumentGalleryDialog::Badge::pdf) {
            fill = kAlertRed;
            icon = "picture_as_pdf";
        } else if (m_badge == DocumentGalleryDialog::Badge::archive) {
            fill = kArchiveOrange;
            icon = "archive";
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(fill));
        painter.drawEllipse(badge);
        MaterialIcons::paint(painter, badge, icon, 22, Qt::white);
        if (m_pinned) {
            // The pin overhangs the badge's top right corner by 4 px: with the badge at x 12 to 56
            // and y 12 to 56, it covers x 44 to 60 and y 8 to 24.
            const QRectF pin(badge.right() - kPinBadgeSize + 4, badge.top() - 4, kPinBadgeSize, kPinBadgeSize);
            painter.setBrush(QColor::fromRgba(kSelectionBlue));
            painter.drawEllipse(pin);
            MaterialIcons::paint(painter, pin, "push_pin", 11, Qt::white);
        }

        const int textLeft = int(badge.right()) + 14;
        // The check is drawn from 40 px before the right edge, so 44 leaves a gap of 4 between it
        // and the text.
        const int trailing = m_selected ? 44 : 16;
        // The text starts at 56 + 14 = 70, so a card 400 px wide has 314 px for it, or 286 while
        // selected. The lower bound of 1 keeps the width positive in a very narrow card.
        const int textWidth = std::max(1, width() - textLeft - trailing);
        QFont title = font();
        title.setBold(true);
        painter.setFont(title);
        painter.setPen(Qt::white);
        const QFontMetrics titleMetrics(title);
        // Eliding in the middle keeps both the start of a long name and its extension in view.
        painter.drawText(QRect(textLeft, 12, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(shown_text::fileName(m_name), Qt::ElideMiddle, textWidth));
        QFont small = font();
        painter.setFont(small);
        painter.setPen(QColor::fromRgba(kMutedText));
        const QFontMetrics smallMetrics(small);
        painter.drawText(QRect(textLeft, height() - 12 - smallMetrics.height(), textWidth, smallMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, smallMetrics.elidedText(m_subtitle, Qt::ElideRight, textWidth));
        if (m_selected)
            MaterialIcons::paint(painter, QRectF(width() - 40, 0, 28, height()), "check_circle", 24,
                                 QColor::fromRgba(kSelectionBlue));
    }
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        // Cleared on each press, or one long press would swallow the taps after it.
        m_longPressed = false;
        m_longPress->start();
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
        // Stopped first, so a short press cannot turn into a selection after the button is up.
        m_longPress->stop();
        // Qt sends the release to the widget that was pressed even when the pointer has left it,
        // so a press dragged off the card ends here without a tap.
        if (m_longPressed || !rect().contains(event->position().toPoint())) return;
        if (onTap) onTap();
    }

private:
    DocumentGalleryDialog::Badge m_badge;
    bool m_pinned;
    QString m_name;
    QString m_subtitle;
    bool m_selected;
    QTimer *m_longPress;
    bool m_longPressed = false;
};

} // namespace

DocumentGalleryDialog::DocumentGalleryDialog(const QList<Message> &messages, MediaViewerServices services,
                                             DocumentGalleryActions actions, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_actions(std::move(actions)),
      m_documents(buildDocList(messages)) {
    setObjectName(QStringLiteral("documentGalleryDialog"));
    if (m_services.settings) {
        m_network = new FlyingNetwork(m_services.settings->networkTheme().get(), kNetworkNodes, this);
        // The animation covers the whole dialog (resizeEvent sizes it), so it must not take mouse
        // events meant for the dialog.
        m_network->setAttribute(Qt::WA_TransparentForMouseEvents);
        // paintEvent reads the wallpaper anew each time, so a repaint is enough to show a changed
        // one. The connection ends with the dialog, its context object.
        connect(&m_services.settings->appWallpaper(), &StateValueSignals::changed, this, [this] { update(); });
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Without this the list would paint its own background over the wallpaper and the animation.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(12, 8, 12, 24);
    m_rows->setSpacing(8);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);
    m_empty = new QLabel(viewer_texts::kNoDocuments.in(m_services.strings), this);
    m_empty->setObjectName(QStringLiteral("documentGalleryEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    setTextColor(m_empty, QColor::fromRgba(kMidGrey));
    column->addWidget(m_empty, 1);
    // Either the label or the list is shown, and this is settled once: pinning only reorders
    // m_documents and deletion leaves its messages in place, so the list does not become empty
    // later.
    m_empty->setVisible(m_documents.isEmpty());
    scroll->setVisible(!m_documents.isEmpty());
    // These two come after the layout is built: rebuildList fills m_rows, and refreshHeader sets
    // the title and buttons made by buildHeader.
    rebuildList();
    refreshHeader();
    if (m_network) m_network->lower();
}

DocumentGalleryDialog::~DocumentGalleryDialog() = default;

DocumentGalleryDialog *DocumentGalleryDialog::open(const QList<Message> &messages, MediaViewerServices services,
                                                   DocumentGalleryActions actions) {
    if (!services.overlays) return nullptr;
    // Read out before services is moved into the dialog on the next line.
    OverlayHost *overlays = services.overlays;
    auto *gallery = new DocumentGalleryDialog(messages, std::move(services), std::move(actions));
    QPointer<Overlay> overlay = overlays->showFullWindow(gallery);
    // The overlay is held weakly, so a close after it has gone does nothing.
    gallery->onClose = [overlay] {
        if (overlay) overlay->dismiss();
    };
    return gallery;
}

// Steps of 1024 with one decimal: 1536 bytes give "1.5 KB" and 1048576 give "1.0 MB". There is no
// unit above MB, so a gigabyte reads "1024.0 MB". An unknown size looks the same as an empty file.
QString DocumentGalleryDialog::formatSize(std::optional<qint64> bytes) {
    if (!bytes) return QStringLiteral("0 B");
    if (*bytes < 1024) return QString::number(*bytes) + QStringLiteral(" B");
    if (*bytes < 1024 * 1024) return QString::number(double(*bytes) / 1024, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(*bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB");
}

// Only the end of the name counts, in any letter case: "Report.PDF" is a pdf, "a.pdf.txt" and a
// missing name are generic.
DocumentGalleryDialog::Badge DocumentGalleryDialog::badgeOf(const std::optional<QString> &fileName) {
    const QString name = fileName.value_or(QString()).toLower();
    if (name.endsWith(QLatin1String(".pdf"))) return Badge::pdf;
    if (name.endsWith(QLatin1String(".zip")) || name.endsWith(QLatin1String(".rar"))) return Badge::archive;
    return Badge::generic;
}

// Keeps the messages with a file URL, pinned ones first and the newest first within each group. A
// pinned file of time 10 with unpinned ones of 20 and 30 gives 10, 30, 20. The sort is stable, so
// equal times keep the order they came in.
QList<Message> DocumentGalleryDialog::buildDocList(const QList<Message> &messages) {
    QList<Message> documents;
    for (const Message &message : messages)
        if (message.fileUrl) documents.append(message);
    std::stable_sort(documents.begin(), documents.end(), [](const Message &a, const Message &b) {
        if (a.isFilePinned != b.isFilePinned) return a.isFilePinned;
        return a.timestamp > b.timestamp;
    });
    return documents;
}

QWidget *DocumentGalleryDialog::buildHeader() {
    auto *header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 8, 0);
    m_leading = iconToolButton("arrow_back", kIconSize, Qt::white, header);
    m_leading->setObjectName(QStringLiteral("documentGalleryLeading"));
    connect(m_leading, &QToolButton::clicked, this, &DocumentGalleryDialog::closeOrClearSelection);
    row->addWidget(m_leading);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("documentGalleryTitle"));
    setTextColor(m_title, Qt::white);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    if (m_services.typography) m_services.typography->apply(m_title, kTitleSize);
    row->addWidget(m_title, 1);
    m_pin = iconToolButton("push_pin", kIconSize, QColor::fromRgba(kSelectionBlue), header);
    m_pin->setObjectName(QStringLiteral("documentGalleryPin"));
    m_pin->setToolTip(viewer_texts::kPinUnpin.in(m_services.strings));
    // A click handler cannot wait, so the coroutine is started detached and looks after the
    // dialog's lifetime itself; the delete button works the same way.
    connect(m_pin, &QToolButton::clicked, this, [this] { detach(togglePin(), kTag); });
    row->addWidget(m_pin);
    m_delete = iconToolButton("delete", kIconSize, QColor::fromRgba(kErrorColor), header);
    m_delete->setObjectName(QStringLiteral("documentGalleryDelete"));
    m_delete->setToolTip(viewer_texts::kDeleteFromStorage.in(m_services.strings));
    connect(m_delete, &QToolButton::clicked, this, [this] { detach(deleteSelected(), kTag); });
    row->addWidget(m_delete);
    return header;
}

QString DocumentGalleryDialog::title() const {
    return m_title->text();
}

bool DocumentGalleryDialog::showsPinButton() const {
    // Tells whether the button would show once the dialog does, so the answer also holds before
    // the dialog is on screen; isVisible would be false until then.
    return m_pin->isVisibleTo(this);
}

bool DocumentGalleryDialog::showsDeleteButton() const {
    return m_delete->isVisibleTo(this);
}

QWidget *DocumentGalleryDialog::card(int position) const {
    return position >= 0 && position < m_cards.size() ? m_cards[position] : nullptr;
}

void DocumentGalleryDialog::setLongPressDelay(std::chrono::milliseconds delay) {
    // A card takes the delay only when it is created, so the cards are made anew.
    m_longPressDelay = delay;
    rebuildList();
}

QString DocumentGalleryDialog::subtitleOf(const Message &message) {
    // The cache is asked on each call, not once per message, which lets refreshCards change the
    // wording after files have been evicted.
    const bool here = m_services.mediaCache->localPathFor(MediaCacheKeys::single(message.id)).has_value();
    return formatSize(message.fileSizeBytes) + QStringLiteral(" • ") +
           (here ? viewer_texts::kDownloaded : viewer_texts::kOnTheServer).in(m_services.strings);
}

void DocumentGalleryDialog::refreshHeader() {
    const AppLocalizations &strings = m_services.strings;
    const bool selecting = isSelecting();
    // The text before the number of documents leaves a bracket open, which is closed after the
    // number; the selection text needs none.
    m_title->setText(selecting ? viewer_texts::kSelected.in(strings) + QString::number(m_selected.size())
                               : viewer_texts::kDocumentsTitle.in(strings) + QString::number(m_documents.size()) +
                                     QLatin1Char(')'));
    m_leading->setIcon(MaterialIcons::icon(selecting ? "close" : "arrow_back", kIconSize, Qt::white));
    m_leading->setToolTip((selecting ? viewer_texts::kClose : viewer_texts::kBack).in(strings));
    m_delete->setVisible(selecting);
    const bool one = m_selected.size() == 1;
    // togglePin works on exactly one document, so the button goes away as soon as a second one is
    // selected.
    m_pin->setVisible(selecting && one);
    if (one) {
        const auto found = std::find_if(m_documents.cbegin(), m_documents.cend(),
                                        [&](const Message &message) { return message.id == m_selected.first(); });
        const bool pinned = found != m_documents.cend() && found->isFilePinned;
        // The colour shows the present state: full blue for a pinned file, the fainter blue for
        // one that is not.
        m_pin->setIcon(MaterialIcons::icon("push_pin", kIconSize, QColor::fromRgba(pinned ? kSelectionBlue : kOutlinedPin)));
    }
}

void DocumentGalleryDialog::rebuildList() {
    // The cards are deleted at once, so this must not run from inside a card's own mouse handler;
    // refreshCards serves those cases. A deleted card also leaves the layout, and the loop below
    // removes what remains, such as the stretch of the last build.
    qDeleteAll(m_cards);
    m_cards.clear();
    while (QLayoutItem *item = m_rows->takeAt(0)) delete item;
    for (const Message &message : m_documents) {
        // A missing or empty name is shown as the general word for a document, while the badge is
        // still chosen from the message's own name.
        const QString name = message.fileName && !message.fileName->isEmpty() ? *message.fileName
                                                                               : viewer_texts::kDocument.in(m_services.strings);
        auto *card = new DocumentCard(badgeOf(message.fileName), message.isFilePinned, name, subtitleOf(message),
                                      m_selected.contains(message.id), m_longPressDelay, m_list);
        // The callbacks hold a copy of the id and not a reference to the message, as togglePin
        // replaces the list that holds it.
        const QString id = message.id;
        card->onTap = [this, id] { tap(id); };
        card->onLongPress = [this, id] { toggleSelection(id); };
        m_rows->addWidget(card);
        m_cards.append(card);
    }
    // Takes up the spare height, so a few cards stay together at the top.
    m_rows->addStretch();
}

// During a selection a tap adds or removes the card. Otherwise it opens the file, but only from
// the local cache: for a file not there it shows a notice and starts no download.
void DocumentGalleryDialog::tap(const QString &messageId) {
    if (isSelecting()) {
        toggleSelection(messageId);
        return;
    }
    const auto found = std::find_if(m_documents.cbegin(), m_documents.cend(),
                                    [&](const Message &message) { return message.id == messageId; });
    if (found == m_documents.cend()) return;
    const auto path = m_services.mediaCache->localPathFor(MediaCacheKeys::single(messageId));
    if (!path) {
        if (m_services.overlays) {
            Snackbar notice;
            notice.text = viewer_texts::kNotDownloaded.in(m_services.strings);
            m_services.overlays->showSnackbar(notice);
        }
        return;
    }
    const QString name = found->fileName.value_or(viewer_texts::kDocument.in(m_services.strings));
    if (m_actions.openFile) m_actions.openFile(*path, name, QPointer<QWidget>(this));
}

void DocumentGalleryDialog::toggleSelection(const QString &messageId) {
    // removeOne answers false when the id was not there, so an id is in the list at most once, and
    // the ids stay in the order they were picked.
    if (!m_selected.removeOne(messageId)) m_selected.append(messageId);
    refreshCards();
    refreshHeader();
}

void DocumentGalleryDialog::refreshCards() {
    // The cards stay: a press being handled may be one of them.
    for (int i = 0; i < m_cards.size() && i < m_documents.size(); ++i) {
        // The cast holds because rebuildList puts nothing but DocumentCard into m_cards, in the
        // order of m_documents.
        auto *card = static_cast<DocumentCard *>(m_cards[i]);
        card->setSelected(m_selected.contains(m_documents[i].id));
        card->setSubtitle(subtitleOf(m_documents[i]));
    }
}

// Works in two steps: during a selection the first press only drops it, and the next one closes
// the dialog.
void DocumentGalleryDialog::closeOrClearSelection() {
    if (isSelecting()) {
        m_selected.clear();
        refreshCards();
        refreshHeader();
        return;
    }
    if (onClose) onClose();
}

QCoro::Task<void> DocumentGalleryDialog::togglePin() {
    if (m_selected.size() != 1 || !m_actions.toggleFilePin) co_return;
    QPointer self(this);
    // Copied, because the selection may change while the toggle is awaited.
    const QString id = m_selected.first();
    const auto found = std::find_if(m_documents.cbegin(), m_documents.cend(),
                                    [&](const Message &message) { return message.id == id; });
    if (found == m_documents.cend()) co_return;
    const bool pinned = !found->isFilePinned;
    // The coroutine keeps its own copy of the function, so what the function captured lives
    // through the wait even if the dialog is destroyed meanwhile.
    auto toggle = m_actions.toggleFilePin;
    try {
        co_await toggle(id, pinned);
    } catch (const std::exception &error) {
        // The selection and the list stay as they were.
        qDebug().noquote() << kTag << "file pin not changed:" << error.what();
        co_return;
    }
    if (!self) co_return;
    // Starts from the list as it is after the wait. buildDocList then sorts again, so a newly
    // pinned file moves up to the pinned ones and an unpinned one returns to its place by time.
    QList<Message> updated = m_documents;
    for (Message &message : updated)
        if (message.id == id) message.isFilePinned = pinned;
    m_documents = buildDocList(updated);
    // Cleared before the rebuild, since each new card reads its selected state from here.
    m_selected.clear();
    rebuildList();
    refreshHeader();
}

QCoro::Task<void> DocumentGalleryDialog::deleteSelected() {
    QPointer self(this);
    // The count in the question, the files evicted and the notice all come from this copy, even if
    // the selection changes during the waits.
    const QStringList ids = m_selected;
    const int count = int(ids.size());
    if (count == 0) co_return;
    auto confirmed = co_await gallery_deletion::confirm(m_services.overlays, m_services.typography, m_services.strings,
                                                        count, viewer_texts::kDeleteFilesExplanation);
    if (!self || !confirmed) co_return;
    // Held by the coroutine, so the eviction does not reach for it through a dialog that may
    // close.
    auto cache = m_services.mediaCache;
    auto evicted = co_await gallery_deletion::evictInOrder(cache, ids);
    // Without a result from the eviction the selection stays and no notice is shown.
    if (!self || !evicted) co_return;
    // The messages stay in m_documents, so the cards remain; refreshCards looks up again where
    // each file is.
    m_selected.clear();
    refreshCards();
    refreshHeader();
    if (m_services.overlays) {
        Snackbar notice;
        notice.text = gallery_deletion::deletedNotice(m_services.strings, count);
        m_services.overlays->showSnackbar(notice);
    }
}

void DocumentGalleryDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // The decoration is built for the current rectangle on each paint, so it follows the dialog's
    // size; without settings the ground is plain black.
    if (m_services.settings) painter.fillRect(rect(), m_services.settings->appWallpaper().get().buildDecoration(QRectF(rect())));
    else painter.fillRect(rect(), Qt::black);
}

void DocumentGalleryDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The animation is not in the layout, so nothing else would fit it to the dialog.
    if (m_network) m_network->setGeometry(rect());
}

} // namespace velorin
