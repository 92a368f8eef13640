#pragma once

#include <QFrame>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace velorin {

class AppLocalizations;
class LoadingFlow;
class LocaleSource;
class Typography;

// The offer of a new version and its download, over the loading screen. Its
// state is the loading flow's; its buttons postpone or download. Where the
// system has no installer it offers the download page instead.
class UpdateDialog : public QFrame {
    Q_OBJECT
public:
    UpdateDialog(LoadingFlow &flow, Typography &typography, std::shared_ptr<const LocaleSource> locale,
                 QWidget *parent = nullptr);

    // The line above the bar while downloading: the per cent once a total is
    // known, else the megabytes received once there are any.
    static QString progressLine(const AppLocalizations &strings, double progress, qint64 bytesReceived);

private:
    void refresh();

    LoadingFlow &m_flow;
    std::shared_ptr<const LocaleSource> m_locale;
    QStackedWidget *m_faces;
    QWidget *m_offer;
    QWidget *m_downloading;
    QWidget *m_error;
    QLabel *m_progressLine;
    QProgressBar *m_progressBar;
    QLabel *m_errorText;
    QPushButton *m_downloadPageLink;
    QWidget *m_buttons;
    QPushButton *m_updateButton;
};

} // namespace velorin
