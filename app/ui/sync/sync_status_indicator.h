#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QVariantAnimation;

namespace velorin {

class BusySpinner;
class ChatSyncService;
class Providers;
class VelorinApp;

// The sync chip in the main header: nothing while the sync is idle, else a
// small rounded chip (red while failed, green when done, faint white
// otherwise) with a spinner and "Sync" while messages move, a check and
// "Hotovo" when done, a problem mark and "Sync chyba" on a failure, and
// empty in the other states. A press opens the sync screen.
class SyncStatusIndicator : public QWidget {
    Q_OBJECT
public:
    // `providers` and `root` outlive the chip.
    SyncStatusIndicator(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);

    QString word() const;
    QColor background() const { return m_background; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();

    Providers &m_providers;
    VelorinApp &m_root;
    std::shared_ptr<ChatSyncService> m_sync;
    BusySpinner *m_spinner;
    QLabel *m_mark;
    QLabel *m_word;
    QColor m_background;
    QVariantAnimation *m_fade;
};

} // namespace velorin
