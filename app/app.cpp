#include "app.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace velorin {

App::App(platform::PluginRegistry &registry, QWidget *engineView) : m_registry(registry) {
    m_root = new QWidget(engineView);
    auto *layout = new QVBoxLayout(m_root);
    auto *title = new QLabel(QStringLiteral("Velorin"), m_root);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    if (!engineView->layout()) new QVBoxLayout(engineView);
    engineView->layout()->setContentsMargins(0, 0, 0, 0);
    engineView->layout()->addWidget(m_root);
    m_root->show();
}

App::~App() {
    delete m_root.data();
}

} // namespace velorin
