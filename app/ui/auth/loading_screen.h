#pragma once

#include "ui/auth/loading_flow.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace velorin {

class Typography;
class UpdateDialog;

// The first screen of every start: a plain splash while the update check
// runs, then either the update dialog over a scrim or the hand-over through
// `onDone`.
class LoadingScreen : public QWidget {
    Q_OBJECT
public:
    LoadingScreen(LoadingFlow::Services services, LoadingFlow::Timing timing, std::function<void()> onDone,
                  Typography &typography, QWidget *parent = nullptr);
    ~LoadingScreen() override;

    const LoadingFlow &flow() const { return *m_flow; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    Typography &m_typography;
    std::shared_ptr<const LocaleSource> m_locale;
    LoadingFlow *m_flow;
    QWidget *m_scrim = nullptr;
    UpdateDialog *m_dialog = nullptr;
};

} // namespace velorin
