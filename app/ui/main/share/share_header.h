#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class Providers;
class VelorinApp;

// Stands in for the main header while something shared into the program
// waits to be sent: a close button that drops the share, "Share with...",
// a select-all button over every chat but the own number, and a line each
// for the shared files and the shared text.
class ShareHeader : public QWidget {
    Q_OBJECT
public:
    // `providers` and `root` outlive the header.
    ShareHeader(Providers &providers, VelorinApp &root, QWidget *parent = nullptr);

    // Null while there is no chat to choose.
    QPushButton *selectAllButton() const;
    QStringList subtitles() const;

private:
    void refresh();
    void toggleAll();

    Providers &m_providers;
    QPushButton *m_selectAll;
    QVBoxLayout *m_subtitles;
};

} // namespace velorin
