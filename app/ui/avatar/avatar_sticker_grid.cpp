/*
 * Shows the user's avatar as a grid of posed stickers, or a prompt to create one while the store
 * has none. Both are pages of one stacked layout: the prompt is built in the constructor, the grid
 * the first time `rebuild` finds an avatar. The store's `changed` signal leads back to `rebuild`,
 * which passes the new configuration to the existing cells or switches pages. A tap runs from the
 * cell through its callback to `m_onPick`, while the create and edit buttons call `openEditor`.
 */
#include "ui/avatar/avatar_sticker_grid.h"

#include "composition/providers/providers.h"
#include "core/avatar/avatar_pose.h"
#include "core/avatar/avatar_store.h"
#include "core/utils/async.h"
#include "ui/avatar/avatar_editor_screen.h"
#include "ui/avatar/avatar_view.h"
#include "ui/components/bare_scroll_area.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/theme_constants.h"
#include "ui/theme/typography.h"
#include "ui/theme/widget_colors.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace {

constexpr const char *kTag = "[Velorin avatar]";
constexpr int kStickerSize = 200;
constexpr int kBarHeight = 34;
constexpr int kInkRadius = 12;
constexpr double kLabelPx = 9;
constexpr double kFaceIconPx = 64;
constexpr double kButtonIconPx = 18;
constexpr double kEditIconPx = 16;

void styleLabel(QLabel *label, QRgb color, int pixelSize) {
    setTextColor(label, QColor::fromRgba(color));
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
}

// One sticker cell: the posed avatar over its label; the whole cell answers
// a tap with an ink fill while pressed.
class StickerCell : public QWidget {
public:
    // The view keeps the address of `pose`, so the pose must outlive the cell.
    StickerCell(const AvatarConfig &config, const AvatarPose &pose, double textScale,
                std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("sticker_") + pose.id);
        setCursor(Qt::PointingHandCursor);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(2, 2, 2, 2);
        column->setSpacing(1);
        m_view = new AvatarView(config, kStickerSize, &pose, this);
        // Lets the layout shrink the view below `kStickerSize`; a fixed view would hold every cell
        // at 200 px.
        m_view->setFixed(false);
        // View and label let the mouse through, so that press and release both reach the cell,
        // which draws the ink and decides on the tap.
        m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(m_view, 1);
        auto *label = new QLabel(pose.label, this);
        label->setAlignment(Qt::AlignCenter);
        styleLabel(label, kNoteText, Typography::pixelSizeAt(kLabelPx, textScale));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(label);
    }

    void setConfig(const AvatarConfig &config) { m_view->setConfig(config); }

protected:
    void paintEvent(QPaintEvent *) override {
        // Without a press nothing is drawn, and the panel behind shows through.
        if (!m_pressed) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath ink;
        ink.addRoundedRect(QRectF(rect()), kInkRadius, kInkRadius);
        painter.fillPath(ink, QColor::fromRgba(kHoverFill));
    }
    void mousePressEvent(QMouseEvent *) override {
        m_pressed = true;
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // Qt sends the release to the widget that was pressed, even when the pointer has left it;
        // dragging off the cell before letting go therefore cancels the tap.
        const bool inside = rect().contains(event->position().toPoint());
        m_pressed = false;
        update();
        // Runs last, after the pressed state is cleared, so the cell does not touch its own
        // members once the callback has returned.
        if (inside && m_onTap) m_onTap();
    }

private:
    std::function<void()> m_onTap;
    AvatarView *m_view;
    bool m_pressed = false;
};

// The cells in square columns with gaps between and a margin around, as
// tall as they need: the scroll area around them shows what the panel has
// room for.
class StickerCells : public QWidget {
public:
    explicit StickerCells(QWidget *parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Needed for an enclosing layout to ask for `heightForWidth`; the cells are square, so the
        // height follows from the width.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void add(QWidget *cell) {
        // Only records and places the cell; the caller has already made it a child of this widget.
        m_cells.push_back(cell);
        placeCells();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Rounds up to whole rows. At 800 px a side is 191, so 24 cells take 6 rows and 16 + 6 *
        // 191 + 5 * 6 = 1192 px; with no cells only the two margins remain.
        const int rows = (int(m_cells.size()) + kColumns - 1) / kColumns;
        return 2 * kMargin + rows * side(width) + std::max(0, rows - 1) * kGap;
    }
    QSize sizeHint() const override { return {kColumns * kStickerSize, heightForWidth(kColumns * kStickerSize)}; }

protected:
    void resizeEvent(QResizeEvent *) override { placeCells(); }

private:
    static constexpr int kColumns = AvatarStickerGrid::kColumns;
    static constexpr int kGap = AvatarStickerGrid::kGap;
    static constexpr int kMargin = AvatarStickerGrid::kMargin;

    // Margins and gaps come off first: (800 - 16 - 18) / 4 = 191. The division rounds down,
    // leaving up to 3 px unused at the right, and a width too small for the gaps gives 0 instead
    // of a negative side.
    static int side(int width) { return std::max(0, (width - 2 * kMargin - (kColumns - 1) * kGap) / kColumns); }

    void placeCells() {
        const int cell = side(width());
        // Row and column come from the index: cell 5 is column 1 of row 1, so at a side of 191 it
        // sits at (8 + 197, 8 + 197) = (205, 205). The arithmetic must agree with
        // `heightForWidth`, or the last row is cut off.
        for (int i = 0; i < int(m_cells.size()); ++i)
            m_cells[i]->setGeometry(kMargin + (i % kColumns) * (cell + kGap), kMargin + (i / kColumns) * (cell + kGap),
                                    cell, cell);
    }

    std::vector<QWidget *> m_cells;
};

QPushButton *textButton(const QString &text, std::string_view icon, const QColor &iconColor, int iconPx,
                        QWidget *parent) {
    // The button belongs to `parent`; object name, style sheet and click handler are left to the
    // caller.
    auto *button = new QPushButton(text, parent);
    button->setIcon(MaterialIcons::icon(icon, iconPx, iconColor));
    button->setIconSize(QSize(iconPx, iconPx));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

AvatarStickerServices AvatarStickerServices::from(Providers &providers, QPointer<OverlayHost> overlays,
                                                  Typography *typography) {
    AvatarStickerServices services;
    services.store = providers.avatarStore();
    auto editor = AvatarEditorServices::from(providers, typography);
    // Captures copies, not the `providers` reference, so it can be called long after `from` has
    // returned. The editor runs as a detached task: the click returns at once, and nothing here
    // waits for a result.
    services.openEditor = [overlays, editor](std::optional<AvatarConfig> config) {
        detach(AvatarEditorScreen::open(overlays, editor, std::move(config)), kTag);
    };
    services.typography = typography;
    return services;
}

AvatarStickerGrid::AvatarStickerGrid(AvatarStickerServices services, PickCallback onPick, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_onPick(std::move(onPick)) {
    setObjectName(QStringLiteral("avatarStickerGrid"));
    m_pages = new QStackedLayout(this);
    // Without a typography the texts keep their plain size. The scale is read when a page is
    // built; `rebuild` does not restyle a page that exists.
    const double scale = m_services.typography ? m_services.typography->scale() : 1.0;

    m_prompt = new QWidget(this);
    m_prompt->setObjectName(QStringLiteral("noAvatarYet"));
    auto *prompt = new QVBoxLayout(m_prompt);
    prompt->addStretch();
    auto *face = new QLabel(m_prompt);
    face->setAlignment(Qt::AlignCenter);
    MaterialIcons::showIn(*face, "face", Typography::pixelSizeAt(kFaceIconPx, scale), QColor::fromRgba(kDimIcon));
    prompt->addWidget(face);
    auto *line = new QLabel(QStringLiteral("Zatím nemáte avatara."), m_prompt);
    line->setAlignment(Qt::AlignCenter);
    styleLabel(line, kMutedText, Typography::pixelSizeAt(14, scale));
    prompt->addWidget(line);
    auto *create = textButton(QStringLiteral("Vytvořit avatara"), "add", Qt::white,
                              Typography::pixelSizeAt(kButtonIconPx, scale), m_prompt);
    create->setObjectName(QStringLiteral("createAvatar"));
    create->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                         "border-radius: 18px; padding: 8px 18px; font-size: %2px; }")
                              .arg(QColor::fromRgba(kPrimaryColor).name())
                              .arg(Typography::pixelSizeAt(14, scale)));
    connect(create, &QPushButton::clicked, this, [this] {
        // Starts without an avatar, since this page is shown only while the store has none.
        if (m_services.openEditor) m_services.openEditor(std::nullopt);
    });
    m_createButton = create;
    prompt->addSpacing(8);
    prompt->addWidget(create, 0, Qt::AlignHCenter);
    prompt->addStretch();
    m_pages->addWidget(m_prompt);

    // Connected to the store rather than to the editor, so a change from anywhere refreshes the
    // grid. With `this` as the receiver, the connection ends when the grid is destroyed.
    if (m_services.store) connect(m_services.store.get(), &AvatarStore::changed, this, &AvatarStickerGrid::rebuild);
    rebuild();
}

AvatarStickerGrid::~AvatarStickerGrid() = default;

void AvatarStickerGrid::rebuild() {
    // No store counts as no avatar and leads to the prompt.
    const std::optional<AvatarConfig> config = m_services.store ? m_services.store->config() : std::nullopt;
    if (!config) {
        m_pages->setCurrentWidget(m_prompt);
        return;
    }
    // The page is built once. Later changes only hand the configuration to the cells, which keeps
    // the scroll position and the widgets; a view whose encoding is unchanged skips the repaint.
    if (m_gridPage) {
        // The cast holds because `m_cells` is filled only with `StickerCell` objects, in the loop
        // below.
        for (QWidget *cell : m_cells) static_cast<StickerCell *>(cell)->setConfig(*config);
        m_pages->setCurrentWidget(m_gridPage);
        return;
    }
    const double scale = m_services.typography ? m_services.typography->scale() : 1.0;
    m_gridPage = new QWidget(this);
    m_gridPage->setObjectName(QStringLiteral("stickerGridPage"));
    auto *column = new QVBoxLayout(m_gridPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *cells = new StickerCells(m_gridPage);
    for (const AvatarPose &pose : AvatarPose::all()) {
        // The callback copies this pointer, and the cell's view keeps one too, so the poses behind
        // `AvatarPose::all()` must stay in place as long as the grid lives.
        const AvatarPose *picked = &pose;
        auto *cell = new StickerCell(*config, pose, scale, [this, picked] {
            if (m_onPick) m_onPick(*picked);
        }, cells);
        cells->add(cell);
        m_cells.push_back(cell);
    }
    // The scroll area takes the stretch, so the edit bar below keeps its fixed height and stays in
    // view while the stickers scroll.
    column->addWidget(bareScrollArea(cells, Qt::Vertical, m_gridPage), 1);
    auto *bar = new QWidget(m_gridPage);
    bar->setFixedHeight(kBarHeight);
    auto *barLine = new QHBoxLayout(bar);
    barLine->setContentsMargins(8, 0, 8, 0);
    auto *edit = textButton(QStringLiteral("Upravit avatara"), "edit", QColor::fromRgba(kLightBlue),
                            Typography::pixelSizeAt(kEditIconPx, scale), bar);
    edit->setObjectName(QStringLiteral("editAvatar"));
    edit->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; "
                                       "font-size: %2px; }")
                            .arg(QColor::fromRgba(kLightBlue).name())
                            .arg(Typography::pixelSizeAt(12, scale)));
    connect(edit, &QPushButton::clicked, this, [this] {
        // Reads the store at the click, not when the page is built, so the editor opens on the
        // latest saved avatar.
        if (m_services.openEditor) m_services.openEditor(m_services.store ? m_services.store->config() : std::nullopt);
    });
    m_editButton = edit;
    barLine->addWidget(edit, 0, Qt::AlignCenter);
    column->addWidget(bar);
    m_pages->addWidget(m_gridPage);
    // A stacked layout stays on its current page when another is added, so the prompt would remain
    // in front without this call.
    m_pages->setCurrentWidget(m_gridPage);
}

bool AvatarStickerGrid::showsGrid() const {
    // A grid page that was built once survives the loss of the avatar, so its existence alone does
    // not mean that it is showing.
    return m_gridPage && m_pages->currentWidget() == m_gridPage;
}

QWidget *AvatarStickerGrid::cell(int index) const {
    // The cells also remain while the prompt is in front; null means an index out of range or a
    // grid not yet built.
    return index >= 0 && index < int(m_cells.size()) ? m_cells[index] : nullptr;
}

QWidget *AvatarStickerGrid::createButton() const {
    return m_createButton;
}

QWidget *AvatarStickerGrid::editButton() const {
    return m_editButton;
}

} // namespace velorin
