#pragma once

#include <QWidget>

namespace velorin {

class Navigator;
class OverlayHost;
class Typography;
class UiSettings;

// The root of the screens: always the dark theme, text at the stored text
// scale (following every change of it), the root navigator and the overlays
// above it. Esc means back: dismiss the top drawer, dialog or sheet, else pop
// the page.
class VelorinApp : public QWidget {
    Q_OBJECT
public:
    // `settings` outlives the root.
    explicit VelorinApp(UiSettings &settings, QWidget *parent = nullptr);

    Navigator *navigator() const { return m_navigator; }
    OverlayHost *overlays() const { return m_overlays; }
    Typography *typography() const { return m_typography; }

    void back();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Typography *m_typography;
    Navigator *m_navigator;
    OverlayHost *m_overlays;
};

} // namespace velorin
