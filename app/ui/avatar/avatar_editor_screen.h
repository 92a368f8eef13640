#pragma once

#include "core/avatar/avatar_config.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velorin {

class AvatarStore;
class AvatarView;
class OverlayHost;
class Providers;
class Typography;

// What the editor needs of the rest of the program.
struct AvatarEditorServices {
    std::shared_ptr<AvatarStore> store;
    // Sends the saved avatar to the user's phone; started, never awaited.
    std::function<void(const AvatarConfig &)> sendToPhone;
    Typography *typography = nullptr;

    static AvatarEditorServices from(Providers &providers, Typography *typography);
};

// The full-page avatar editor: a live preview, seven tabs of colour
// swatches, option strips and the blush switch, a dice for a random avatar
// and "Uložit", which stores the avatar, sends it to the phone and closes
// with it. Leaving by the back button closes without a result. Its texts are
// Czech in every UI language.
class AvatarEditorScreen : public QWidget {
    Q_OBJECT
public:
    AvatarEditorScreen(std::optional<AvatarConfig> config, AvatarEditorServices services, QWidget *parent = nullptr);
    ~AvatarEditorScreen() override;

    // Shows an editor over the whole window of `overlays`, above whatever
    // dialog or panel opened it, and answers what it saved once it has gone,
    // or none.
    static QCoro::Task<std::optional<AvatarConfig>> open(QPointer<OverlayHost> overlays, AvatarEditorServices services,
                                                          std::optional<AvatarConfig> config);

    const AvatarConfig &workingConfig() const { return m_config; }
    int selectedTab() const { return m_selectedTab; }
    void selectTab(int index);
    void randomize();
    QCoro::Task<void> save();
    void leave();

    AvatarView *preview() const { return m_preview; }
    QWidget *rowsPage() const { return m_rowsPage; }

Q_SIGNALS:
    // The saved avatar, or none when the user left without saving.
    void closed(std::optional<velorin::AvatarConfig> saved);
    // Every change of the working configuration, for the rows on show.
    void workingConfigChanged(const velorin::AvatarConfig &config);

private:
    struct Tab;
    static std::vector<Tab> buildTabs();
    void buildTabStrip(QVBoxLayout *column);
    void showRows();
    void setConfig(const AvatarConfig &config);

    AvatarEditorServices m_services;
    AvatarConfig m_config;
    int m_selectedTab = 0;
    bool m_saving = false;
    bool m_closed = false;
    std::vector<Tab> m_tabs;
    AvatarView *m_preview;
    QButtonGroup *m_tabButtons;
    QScrollArea *m_rowsArea;
    QWidget *m_rowsPage = nullptr;
    QPushButton *m_saveButton;
};

} // namespace velorin
