#pragma once

#include <functional>

namespace velorin::platform {

// The program's main window as the desktop shows it.
class WindowControl {
public:
    static constexpr const char *kInterfaceName = "velorin.WindowControl";
    virtual ~WindowControl() = default;

    // Runs on the UI thread when the user asks to close the window while
    // prevent-close is on; the window then stays as it is.
    virtual void setCloseListener(std::function<void()> listener) = 0;
    // On: the close button raises the close event instead of closing.
    virtual void setPreventClose(bool prevent) = 0;

    // Shows a hidden window, restores a minimised one and activates it.
    virtual void show() = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual void focus() = 0;
    virtual void hide() = 0;
    // Closes the window for good, which ends the program with exit code 0.
    virtual void destroy() = 0;
};

} // namespace velorin::platform
