#pragma once

#include "l10n/app_localizations.h"
#include "ui/theme/app_wallpaper.h"
#include "ui/theme/network_theme.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedLayout;
class QTabWidget;

namespace velorin {

class FlyingNetwork;
class Overlay;
class OverlayHost;
class Typography;
class WallpaperTile;

// The appearance settings as the dialog opens on them.
struct ThemeChoices {
    NetworkTheme theme = NetworkTheme::basic;
    AppWallpaper wallpaper = AppWallpaper::none();
    QColor myBubbleColor;
    QColor otherBubbleColor;
    double fontScale = 0.9;
};

// Called once per change, after the dialog has taken the new value.
struct ThemeChoiceCallbacks {
    std::function<void(NetworkTheme)> onThemeChanged;
    std::function<void(const AppWallpaper &)> onWallpaperChanged;
    std::function<void(const QColor &)> onMyBubbleColorChanged;
    std::function<void(const QColor &)> onOtherBubbleColorChanged;
    std::function<void(double)> onFontScaleChanged;
};

// "Appearance and theme": the network colour with a live preview, the
// wallpaper, the bubble colours and the text size, each reported the moment
// it is picked so that the screens behind redraw while it is open. It
// stores nothing itself; closing it changes nothing more.
class ThemeSelectionDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPagesHeight = 460;
    static constexpr int kPreviewHeight = 130;
    static constexpr int kPreviewNodes = 35;

    ThemeSelectionDialog(ThemeChoices current, ThemeChoiceCallbacks callbacks, Typography &typography,
                         AppLocalizations strings, QWidget *parent = nullptr);
    ~ThemeSelectionDialog() override;

    // Shows it as a dialog whose "Close" dismisses it.
    static Overlay *show(OverlayHost &overlays, ThemeChoices current, ThemeChoiceCallbacks callbacks,
                         Typography &typography, AppLocalizations strings);

    // The text-size slider's steps 0…6 are 0.8…1.4.
    static double fontScaleAt(int step);
    static int fontScaleStep(double scale);
    // The scale as a whole percentage: 0.9 is "90%".
    static QString fontScaleLabel(double scale);

    const ThemeChoices &choices() const { return m_choices; }
    QTabWidget *tabs() const { return m_tabs; }
    FlyingNetwork *preview() const { return m_preview; }

Q_SIGNALS:
    void closeRequested();

private:
    QWidget *buildNetworkPage();
    QWidget *buildWallpaperPage();
    QWidget *buildBubblePage();
    QWidget *buildFontPage();
    void selectTheme(NetworkTheme theme);
    void selectWallpaper(const AppWallpaper &wallpaper);
    void showBubbles();

    ThemeChoices m_choices;
    ThemeChoiceCallbacks m_callbacks;
    Typography &m_typography;
    AppLocalizations m_strings;
    QTabWidget *m_tabs;
    QStackedLayout *m_previewStack = nullptr;
    FlyingNetwork *m_preview = nullptr;
    QLabel *m_noBackground = nullptr;
    QList<WallpaperTile *> m_tiles;
    QLabel *m_myBubble = nullptr;
    QLabel *m_otherBubble = nullptr;
    QLabel *m_scaleLabel = nullptr;
    QLabel *m_sample = nullptr;
};

// One wallpaper preset in the grid: its painted tile, marked when chosen,
// and its name under it.
class WallpaperTile : public QWidget {
    Q_OBJECT
public:
    WallpaperTile(AppWallpaper wallpaper, QString name, QWidget *parent = nullptr);

    const AppWallpaper &wallpaper() const { return m_wallpaper; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    bool hasHeightForWidth() const override { return true; }
    // Cells are 0.7 times as wide as high.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AppWallpaper m_wallpaper;
    QString m_name;
    bool m_selected = false;
};

} // namespace velorin
