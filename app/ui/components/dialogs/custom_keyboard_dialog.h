#pragma once

#include "l10n/app_localizations.h"

#include <QWidget>

#include <functional>

class QLabel;
class QSlider;
class QTabWidget;

namespace velorin {

class BubbleColorSwatchRow;
class LayoutOption;
class ToggleSwitch;
class Overlay;
class OverlayHost;
class Typography;
class UiSettings;

// "Custom keyboard": why the in-app keyboard exists with its on/off switch,
// handed back only by "Done", and the keyboard's language, hold delay and
// colours, which are stored and take effect the moment they change.
class CustomKeyboardDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPagesHeight = 420;

    CustomKeyboardDialog(bool enabled, std::function<void(bool)> onChanged, UiSettings &settings,
                         Typography &typography, AppLocalizations strings, QWidget *parent = nullptr);

    // Shows it as a dialog that "Done" reports and dismisses; any other way
    // of closing it reports nothing.
    static Overlay *show(OverlayHost &overlays, bool enabled, std::function<void(bool)> onChanged,
                         UiSettings &settings, Typography &typography, AppLocalizations strings);

    // The hold delay a slider position stores: the nearest of its 20 steps
    // (30, 64, 97 … 700), rounded half away from zero.
    static int holdDelayAt(int sliderPosition);
    enum class Band { fast, medium, slow };
    // Below 250 ms fast, up to 500 ms medium, above slow.
    static Band bandOf(qint64 holdDelayMs);

    QTabWidget *tabs() const { return m_tabs; }
    ToggleSwitch *enabledSwitch() const { return m_switch; }
    QSlider *holdDelaySlider() const { return m_slider; }
    QLabel *bandLabel() const { return m_band; }
    LayoutOption *czechOption() const { return m_czech; }
    LayoutOption *englishOption() const { return m_english; }

Q_SIGNALS:
    void done();

private:
    QWidget *buildEnableTab();
    QWidget *buildSettingsTab();
    void showSettings();

    bool m_enabled;
    std::function<void(bool)> m_onChanged;
    UiSettings &m_settings;
    Typography &m_typography;
    AppLocalizations m_strings;
    QTabWidget *m_tabs;
    ToggleSwitch *m_switch = nullptr;
    LayoutOption *m_czech = nullptr;
    LayoutOption *m_english = nullptr;
    QLabel *m_band = nullptr;
    QSlider *m_slider = nullptr;
    BubbleColorSwatchRow *m_background = nullptr;
    BubbleColorSwatchRow *m_keys = nullptr;
};

} // namespace velorin
