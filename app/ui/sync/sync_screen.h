#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velorin {

class BusySpinner;
class ChatSyncService;
class Providers;
class VelorinApp;

// The page of the chat sync with the phone: a symbol and the text of the
// state, the progress while a run is busy, and the buttons that start a run
// or answer the media question. It follows every change of the sync and
// stays open whatever is pressed.
class SyncScreen : public QWidget {
    Q_OBJECT
public:
    // `providers` and `root` outlive the page.
    SyncScreen(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);

    // Pushes a new sync screen on the root navigator; its back button pops it.
    static void open(Providers &providers, VelorinApp &root);

    QString stateLabel() const;
    // Empty while no progress is shown.
    QString percentText() const;

private:
    void refresh();

    Providers &m_providers;
    std::shared_ptr<ChatSyncService> m_sync;
    BusySpinner *m_spinner;
    QLabel *m_symbol;
    QLabel *m_state;
    QProgressBar *m_progress;
    QLabel *m_percent;
    QPushButton *m_syncNow;
    QPushButton *m_downloadMedia;
    QPushButton *m_messagesOnly;
    QPushButton *m_runAgain;
};

} // namespace velorin
