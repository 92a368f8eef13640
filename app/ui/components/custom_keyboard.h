#pragma once

#include "core/utils/ui_timer.h"
#include "l10n/app_localizations.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QStackedLayout;

namespace velorin {

class CategoryBar;
class CustomKeyboardModel;
class EmojiGrid;
class KeyboardKeyArea;
class KeyboardTapGroup;
class Overlay;
class OverlayHost;
class TextEditingController;
class UiSettings;

// The in-app keyboard: it writes straight into one text controller. Its
// colours and layout language follow the settings while it is shown; the
// accent picker floats in `overlays` (none: no picker is drawn, the choice
// still works). It keeps its layout, shift and emoji category for as long as
// it exists, whichever controller it feeds.
class CustomKeyboard : public QWidget {
    Q_OBJECT
public:
    // The emoji page: a 36-px category strip, 4 px of room and the grid.
    static constexpr int kEmojiPageHeight = 190;

    CustomKeyboard(UiSettings &settings, AppLocalizations strings, OverlayHost *overlays,
                   UiTimerSource timers = qtTimerSource(), QWidget *parent = nullptr);
    ~CustomKeyboard() override;

    void setController(TextEditingController *controller);
    CustomKeyboardModel &model() const { return *m_model; }
    KeyboardKeyArea *keyArea() const { return m_keys; }
    KeyboardKeyArea *bottomRow() const { return m_bottom; }
    CategoryBar *categoryBar() const { return m_categories; }
    EmojiGrid *emojiGrid() const { return m_emojis; }
    // The shown picker, or null.
    Overlay *picker() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildEmojiPage();
    void applySettings();
    void showLayout();
    void showPicker();

    UiSettings &m_settings;
    QPointer<OverlayHost> m_overlays;
    CustomKeyboardModel *m_model;
    KeyboardTapGroup *m_tapGroup;
    QWidget *m_pageHolder;
    QStackedLayout *m_pages;
    KeyboardKeyArea *m_keys;
    KeyboardKeyArea *m_bottom;
    CategoryBar *m_categories;
    EmojiGrid *m_emojis;
    QScrollArea *m_emojiScroll;
    QWidget *m_emojiPage;
    QPointer<Overlay> m_picker;
};

} // namespace velorin
