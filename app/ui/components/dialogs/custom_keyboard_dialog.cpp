/*
 * Lets the user switch the in-app keyboard on and tune it, with two tabs that save in different
 * ways. The switch on the first tab changes a local copy, which the action button passes to the
 * callback before the dialog asks to be closed. Controls of the second tab write to the settings
 * straight away; the settings' change signals then run showSettings, which copies the stored
 * values back into the controls. This loop also shows changes made elsewhere, and the slider's
 * signals are blocked in it so that showing a delay does not store one.
 */
#include "ui/components/dialogs/custom_keyboard_dialog.h"

#include "composition/providers/ui_providers.h"
#include "ui/components/bubble_color_swatch_row.h"
#include "ui/components/dialogs/dialog_frame.h"
#include "ui/components/layout_option.h"
#include "ui/components/overlay_host.h"
#include "ui/components/toggle_switch.h"
#include "ui/theme/material_icons.h"
#include "ui/theme/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace velorin {

namespace {

constexpr int kSliderDivisions = 20;
constexpr int kIconPx = 24;
// The cast keeps the fraction: 670 ms over 20 divisions is 33.5, where integer division would give
// 33 and the last step would fall short of the maximum.
constexpr double kSliderStep = double(kMaxHoldDelayMs - kMinHoldDelayMs) / kSliderDivisions;
constexpr qint64 kFastBelow = 250;
constexpr qint64 kSlowAbove = 500;
constexpr double kCaptionPx = 12;
constexpr double kExplanationPx = 13;

QLabel *caption(const QString &text, Typography &typography, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179)"));
    typography.apply(label, kCaptionPx);
    return label;
}

} // namespace

int CustomKeyboardDialog::holdDelayAt(int sliderPosition) {
    // Position 80 is 50 above the minimum of 30, or 1.49 steps, which rounds to 1; 30 + 33.5 gives
    // 63.5 and is stored as 64. Clamping the step count keeps a position outside the range at one
    // of the two ends.
    const double steps = std::round((sliderPosition - kMinHoldDelayMs) / kSliderStep);
    return int(std::lround(kMinHoldDelayMs + std::clamp(steps, 0.0, double(kSliderDivisions)) * kSliderStep));
}

CustomKeyboardDialog::Band CustomKeyboardDialog::bandOf(qint64 holdDelayMs) {
    // Both limits belong to the middle band: 249 is fast, 250 and 500 are medium, 501 is slow.
    if (holdDelayMs < kFastBelow) return Band::fast;
    return holdDelayMs <= kSlowAbove ? Band::medium : Band::slow;
}

CustomKeyboardDialog::CustomKeyboardDialog(bool enabled, std::function<void(bool)> onChanged, UiSettings &settings,
                                           Typography &typography, AppLocalizations strings, QWidget *parent)
    : QWidget(parent), m_enabled(enabled), m_onChanged(std::move(onChanged)), m_settings(settings),
      m_typography(typography), m_strings(strings) {
    // Installs the dialog's layout and style and creates the tab widget, so it has to run before
    // the tabs are added.
    const DialogFrame frame = DialogFrame::build(
        strings.tr2(QStringLiteral("Custom keyboard"), QStringLiteral("Vlastní klávesnice")), kPagesHeight,
        strings.tr2(QStringLiteral("Done"), QStringLiteral("Hotovo")), typography, this);
    m_tabs = frame.tabs;
    m_tabs->addTab(buildEnableTab(), strings.tr2(QStringLiteral("Permission"), QStringLiteral("Povolení")));
    m_tabs->addTab(buildSettingsTab(),
                   strings.tr2(QStringLiteral("Keyboard settings"), QStringLiteral("Nastavení klávesnice")));
    // The callback may be empty. It runs before done, thus before the overlay is told to dismiss
    // the dialog that holds it.
    connect(frame.action, &QPushButton::clicked, this, [this] {
        if (m_onChanged) m_onChanged(m_enabled);
        Q_EMIT done();
    });
    // Connected once the settings tab is built, because showSettings uses its widgets without
    // checking for null. The on/off setting is not watched: the switch keeps the user's pending
    // choice.
    for (StateValueSignals *watched : std::initializer_list<StateValueSignals *>{
             &settings.customKeyboardLanguage(), &settings.customKeyboardResponseMs(),
             &settings.customKeyboardBackgroundColor(), &settings.customKeyboardKeyColor()})
        connect(watched, &StateValueSignals::changed, this, &CustomKeyboardDialog::showSettings);
    // Fills in what the builders leave blank: the selected language, the band label and the
    // slider's position.
    showSettings();
}

Overlay *CustomKeyboardDialog::show(OverlayHost &overlays, bool enabled, std::function<void(bool)> onChanged,
                                    UiSettings &settings, Typography &typography, AppLocalizations strings) {
    auto *dialog = new CustomKeyboardDialog(enabled, std::move(onChanged), settings, typography, strings);
    Overlay *overlay = overlays.showDialog(dialog);
    // Dismissal through this connection hangs on done; closing the overlay in another way skips
    // the callback, so the pending switch is dropped.
    connect(dialog, &CustomKeyboardDialog::done, overlay, &Overlay::dismiss);
    return overlay;
}

QWidget *CustomKeyboardDialog::buildEnableTab() {
    QVBoxLayout *column = nullptr;
    auto *page = scrollingPage(&column, this);
    auto *explanation = new QLabel(m_strings.tr2(
        QStringLiteral("A system keyboard such as Gboard or SwiftKey can collect metadata about what you type, "
                       "including what you type here in a chat. The Velorin keyboard is part of the app and sends "
                       "nothing outside it."),
        QStringLiteral("Systémová klávesnice, například Gboard nebo SwiftKey, může sbírat metadata o tom, co píšeš, "
                       "včetně toho, co napíšeš tady v chatu. Klávesnice Velorin je součástí appky, nic neposílá "
                       "nikam mimo ni.")));
    explanation->setWordWrap(true);
    explanation->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179)"));
    m_typography.apply(explanation, kExplanationPx);
    column->addWidget(explanation);

    // Widgets made without a parent get one when their layout joins the page's column.
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel;
    MaterialIcons::showIn(*icon, "keyboard", kIconPx, Qt::white);
    row->addWidget(icon);
    row->addWidget(new QLabel(m_strings.tr2(QStringLiteral("Use the Velorin keyboard"),
                                            QStringLiteral("Používat klávesnici Velorin"))),
                   1);
    m_switch = new ToggleSwitch;
    m_switch->setChecked(m_enabled);
    // Just remembered here; the button handler in the constructor hands it over.
    connect(m_switch, &ToggleSwitch::toggled, this, [this](bool on) { m_enabled = on; });
    row->addWidget(m_switch);
    column->addLayout(row);
    column->addStretch();
    return page;
}

QWidget *CustomKeyboardDialog::buildSettingsTab() {
    QVBoxLayout *column = nullptr;
    auto *page = scrollingPage(&column, this);
    column->addWidget(caption(m_strings.tr2(QStringLiteral("Language"), QStringLiteral("Jazyk")), m_typography, nullptr));
    auto *languages = new QHBoxLayout;
    languages->setSpacing(10);
    m_czech = new LayoutOption(m_strings.tr2(QStringLiteral("Czech"), QStringLiteral("Čeština")), false);
    m_english = new LayoutOption(m_strings.tr2(QStringLiteral("English"), QStringLiteral("Angličtina")), false);
    languages->addWidget(m_czech, 1);
    languages->addWidget(m_english, 1);
    column->addLayout(languages);
    connect(m_czech, &LayoutOption::clicked, this,
            [this] { m_settings.customKeyboardLanguage().apply(CustomKeyboardLanguage::czech); });
    connect(m_english, &LayoutOption::clicked, this,
            [this] { m_settings.customKeyboardLanguage().apply(CustomKeyboardLanguage::english); });

    auto *speed = new QHBoxLayout;
    speed->addWidget(
        caption(m_strings.tr2(QStringLiteral("Response speed"), QStringLiteral("Rychlost odezvy")), m_typography, nullptr));
    speed->addStretch();
    m_band = new QLabel;
    m_band->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 138)"));
    m_typography.apply(m_band, kCaptionPx);
    speed->addWidget(m_band);
    column->addLayout(speed);

    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setRange(int(kMinHoldDelayMs), int(kMaxHoldDelayMs));
    // The slider counts whole milliseconds, so 33.5 is rounded up to 34. From 97 one key press
    // gives 131, which holdDelayAt maps to the next step, 131.
    m_slider->setSingleStep(int(std::ceil(kSliderStep)));
    m_slider->setPageStep(int(std::ceil(kSliderStep)));
    column->addWidget(m_slider);
    // Connected after setRange, which moves the slider's initial 0 up to the minimum and would
    // otherwise store that delay on opening. A drag to 100 stores 97, and the change signal then
    // has showSettings put the handle at 97.
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        const int delay = holdDelayAt(position);
        m_settings.customKeyboardResponseMs().apply(delay);
    });

    column->addWidget(caption(m_strings.tr2(QStringLiteral("Keyboard background colour"),
                                            QStringLiteral("Barva pozadí klávesnice")),
                              m_typography, nullptr));
    // Starts from the stored colour; later changes arrive through showSettings.
    m_background = new BubbleColorSwatchRow(m_settings.customKeyboardBackgroundColor().get());
    column->addWidget(m_background);
    connect(m_background, &BubbleColorSwatchRow::picked, this,
            [this](const QColor &color) { m_settings.customKeyboardBackgroundColor().apply(color); });
    column->addWidget(
        caption(m_strings.tr2(QStringLiteral("Key colour"), QStringLiteral("Barva kláves")), m_typography, nullptr));
    m_keys = new BubbleColorSwatchRow(m_settings.customKeyboardKeyColor().get());
    column->addWidget(m_keys);
    connect(m_keys, &BubbleColorSwatchRow::picked, this,
            [this](const QColor &color) { m_settings.customKeyboardKeyColor().apply(color); });
    column->addStretch();
    return page;
}

void CustomKeyboardDialog::showSettings() {
    // A language other than English counts as Czech, so one of the two options is always selected.
    const bool english = m_settings.customKeyboardLanguage().get() == CustomKeyboardLanguage::english;
    m_czech->setSelected(!english);
    m_english->setSelected(english);
    const qint64 delay = m_settings.customKeyboardResponseMs().get();
    switch (bandOf(delay)) {
    case Band::fast:
        m_band->setText(m_strings.tr2(QStringLiteral("Fast"), QStringLiteral("Rychlá")));
        break;
    case Band::medium:
        m_band->setText(m_strings.tr2(QStringLiteral("Medium"), QStringLiteral("Střední")));
        break;
    case Band::slow:
        m_band->setText(m_strings.tr2(QStringLiteral("Slow"), QStringLiteral("Pomalá")));
        break;
    }
    {
        // The stored delay is shown where it is, also between two steps.
        const QSignalBlocker quiet(m_slider);
        // With signals on, a stored 80 would come back through valueChanged as 64 and overwrite
        // the setting just by opening the dialog. A stored value outside the slider's range is
        // shown at the nearer end and stays stored as it is.
        m_slider->setValue(int(delay));
    }
    m_background->setSelected(m_settings.customKeyboardBackgroundColor().get());
    m_keys->setSelected(m_settings.customKeyboardKeyColor().get());
}

} // namespace velorin
