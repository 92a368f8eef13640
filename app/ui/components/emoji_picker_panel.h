#pragma once

#include "ui/components/emoji_category.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QStackedLayout;

namespace velorin {

class CategoryBar;
class EmojiGrid;
class TextEditingController;

// The emoji panel under the message input: a category bar with a last
// button for the avatar stickers, and the shown category's emojis, which go
// into the text at the caret. The panel stays open after a pick; closed and
// opened again it starts on the smileys.
class EmojiPickerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 260;

    // `stickers` is the avatar sticker grid, which hands its picks to the
    // caller itself; the panel takes it over (none: an empty page).
    EmojiPickerPanel(TextEditingController *controller, QWidget *stickers, QWidget *parent = nullptr);
    ~EmojiPickerPanel() override;

    EmojiCategory category() const { return m_category; }
    bool showsStickers() const { return m_showsStickers; }
    CategoryBar *categoryBar() const { return m_bar; }
    EmojiGrid *grid() const { return m_grid; }

    // Puts `emoji` in place of the selection, or at the end without one.
    void insertEmoji(const QString &emoji);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void pick(int button);
    void showState();

    QPointer<TextEditingController> m_controller;
    EmojiCategory m_category = EmojiCategory::smileys;
    bool m_showsStickers = false;
    CategoryBar *m_bar;
    EmojiGrid *m_grid;
    QScrollArea *m_gridScroll;
    QWidget *m_stickers;
    QStackedLayout *m_pages;
};

} // namespace velorin
