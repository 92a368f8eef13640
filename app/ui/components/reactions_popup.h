#pragma once

#include "l10n/app_localizations.h"
#include "ui/components/reactions_popup_model.h"

#include <QWidget>

class QLabel;
class QScrollArea;

namespace velorin {

class CategoryBar;
class EmojiGrid;
class FavoritesBar;

// The reactions bar at the top of the message sheet: the favourites and a
// toggle that opens the full picker above them, where a favourite can be
// replaced. `reacted` carries the emoji to send.
class ReactionsPopup : public QWidget {
    Q_OBJECT
public:
    ReactionsPopup(std::shared_ptr<Preferences> preferences, AppLocalizations strings,
                   QWidget *parent = nullptr);
    ~ReactionsPopup() override;

    const ReactionsPopupModel &model() const { return m_model; }
    FavoritesBar *favoritesBar() const { return m_favorites; }
    QWidget *picker() const { return m_picker; }
    CategoryBar *categoryBar() const { return m_categories; }
    EmojiGrid *grid() const { return m_grid; }
    QLabel *hint() const { return m_hint; }

Q_SIGNALS:
    void reacted(const QString &emoji);

protected:
    // The picker takes 95 % of the sheet's width (the sheet itself is at
    // most as wide as a phone's screen).
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildPicker();
    void showState();
    void send(const std::optional<QString> &emoji);

    ReactionsPopupModel m_model;
    QString m_sendHint;
    QString m_replaceHint;
    FavoritesBar *m_favorites;
    QWidget *m_picker;
    QLabel *m_hint;
    CategoryBar *m_categories;
    EmojiGrid *m_grid;
    QScrollArea *m_gridScroll;
};

// The favourites in a rounded bar, each in a small circle, then the toggle.
class FavoritesBar : public QWidget {
    Q_OBJECT
public:
    explicit FavoritesBar(const ReactionsPopupModel &model, QWidget *parent = nullptr);

    // The circle of a favourite; the toggle is the one after the last.
    QRect slotRect(int slot) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void favoriteTapped(int slot);
    void toggleTapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const ReactionsPopupModel &m_model;
};

} // namespace velorin
