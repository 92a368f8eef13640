/*
 * Puts the Qt app library behind the engine interfaces that the Win32 host works with. Creating a
 * view controller claims the single instance, builds the engine, starts the app on the widget and
 * makes the view last, so a null view is the sign that the start did not complete. Top-level
 * window messages pass from the controller through the engine to the plugins' handlers.
 */
#include "qt/qt_engine_embedding.h"

#include "linux/app_library.h"
#include "linux/engine_view.h"
#include "qt/qt_plugin_registrar.h"
#include "win32/engine_project.h"

#include <QApplication>
#include <QFont>
#include <QString>
#include <QStringList>

#include <shellscalingapi.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>

namespace velorin::win32 {

namespace {

QString FromWide(const std::wstring &text) {
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size()));
}

class QtEngine : public Engine {
public:
    QtEngine(platform::PluginRegistry &registry, host::EngineView &view) : m_registry(registry), m_view(view) {}

    void ReloadSystemFonts() override {
        // Qt reads the installed fonts again when the application font is set anew.
        QApplication::setFont(QApplication::font());
    }
    void SetNextFrameCallback(std::function<void()> callback) override {
        // The connection stays for the life of the view, so the callback sits in a shared holder
        // that is emptied before the call. A second signal, even one delivered while the callback
        // runs, finds nothing to do.
        auto once = std::make_shared<std::function<void()>>(std::move(callback));
        QObject::connect(
            &m_view, &host::EngineView::firstFramePainted, &m_view,
            [once] {
                if (!*once) return;
                auto run = std::move(*once);
                *once = nullptr;
                run();
            },
            Qt::QueuedConnection);
        // With the first frame already painted, the signal is sent again. It reaches earlier
        // connections too, but their emptied holders ignore it.
        if (m_view.hasPaintedFirstFrame()) QMetaObject::invokeMethod(&m_view, "firstFramePainted", Qt::QueuedConnection);
    }
    PluginRegistrar *GetRegistrarForPlugin(const char *pluginName) override {
        // The first request for a name inserts an empty entry that is filled below; later ones get
        // the same registrar, which the map owns.
        auto &registrar = m_registrars[pluginName];
        if (!registrar) {
            host::EngineView *view = &m_view;
            // The window handle is looked up when asked for, not when the registrar is made.
            registrar = std::make_unique<QtPluginRegistrar>(
                m_registry, pluginName, [view] { return reinterpret_cast<HWND>(view->winId()); }, m_handlers);
        }
        return registrar.get();
    }

    std::optional<LRESULT> OfferTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // The first handler with a result ends the round and later ones do not see the message. A
        // result of 0 counts too, as the test is for presence, not value.
        for (const auto &handler : m_handlers)
            if (auto result = handler(window, message, wparam, lparam)) return result;
        return std::nullopt;
    }

private:
    platform::PluginRegistry &m_registry;
    host::EngineView &m_view;
    std::map<std::string, std::unique_ptr<QtPluginRegistrar>> m_registrars;
    std::vector<TopLevelMessageHandler> m_handlers;
};

class QtView : public EngineView {
public:
    explicit QtView(host::EngineView &widget) : m_widget(widget) {}
    HWND GetNativeWindow() const override { return reinterpret_cast<HWND>(m_widget.winId()); }

private:
    host::EngineView &m_widget;
};

class QtController : public EngineViewController {
public:
    QtController(platform::PluginRegistry &registry, int width, int height, const EngineProject &project)
        : m_library(FromWide(project.appLibraryPath)) {
        m_widget.setAttribute(Qt::WA_NativeWindow);
        m_widget.resize(width, height);
        // A second instance or an update ends the process inside the library.
        QStringList arguments;
        for (const std::string &argument : project.entryPointArguments) arguments.append(QString::fromStdString(argument));
        const auto claim = m_library.claimSingleInstance(arguments);
        // No claim is an error and is printed; a claim other than Run ends quietly. Both leave
        // engine and view null.
        if (!claim || *claim != platform::InstanceClaim::Run) {
            if (!claim) std::fprintf(stderr, "Velorin cannot start: %s\n", qPrintable(m_library.errorString()));
            return;
        }
        m_engine = std::make_unique<QtEngine>(registry, m_widget);
        // After a failed start the engine exists but the view stays null, so GetEngine() alone
        // does not show success.
        if (!m_library.start(registry, &m_widget)) {
            std::fprintf(stderr, "Velorin cannot start: %s\n", qPrintable(m_library.errorString()));
            return;
        }
        m_view = std::make_unique<QtView>(m_widget);
    }
    // Stops the app while the widget and engine still exist, since members are destroyed only
    // after this body.
    ~QtController() override { m_library.stop(); }

    Engine *GetEngine() override { return m_engine.get(); }
    EngineView *GetView() override { return m_view.get(); }
    void ForceRedraw() override { m_widget.renderFirstFrame(); }
    std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                   LPARAM lparam) override {
        // There is no engine if the claim did not yield Run.
        if (!m_engine) return std::nullopt;
        return m_engine->OfferTopLevelMessage(window, message, wparam, lparam);
    }

private:
    // Declared first and so destroyed last, after the widget and engine.
    host::AppLibrary m_library;
    host::EngineView m_widget;
    std::unique_ptr<QtEngine> m_engine;
    std::unique_ptr<QtView> m_view;
};

} // namespace

QtEngineEmbedding::QtEngineEmbedding() = default;
QtEngineEmbedding::~QtEngineEmbedding() = default;

std::unique_ptr<EngineViewController> QtEngineEmbedding::CreateViewController(int width, int height,
                                                                              const EngineProject &project) {
    // The engine keeps a reference to the registry, which must therefore outlive the controller.
    return std::make_unique<QtController>(m_registry, width, height, project);
}

UINT QtEngineEmbedding::GetDpiForMonitor(HMONITOR monitor) {
    UINT x = 96;
    UINT y = 96;
    // The leading :: picks the Win32 function over this method. On failure the answer is 96,
    // meaning 100% scaling; a monitor at 150% gives 144.
    if (::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) != S_OK) return 96;
    return x;
}

void QtEngineEmbedding::ResyncOutputStreams() {
    // The C++ streams follow the C streams that were just reopened on the console.
    std::cout.clear();
    // Clears the error state, as a stream that failed earlier would go on dropping its output.
    std::cerr.clear();
}

} // namespace velorin::win32
