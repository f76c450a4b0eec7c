/*
 * Builds the tray callbacks around one DesktopWindow. The lambdas capture it by reference, so it
 * must outlive the returned hooks.
 */
#include "app/tray_hooks.h"

#include "app/desktop_window.h"

#include <QCoreApplication>
#include <QQuickWindow>

namespace corvana {

TrayService::Hooks trayWindowHooks(DesktopWindow &window)
{
    TrayService::Hooks hooks;
    hooks.showWindow = [&window] { window.showAndRaise(); };
    hooks.quitApp = [&window] {
        // Fetched before attach(nullptr) replaces the attached window, so there is still a pointer
        // to close.
        QQuickWindow *quickWindow = window.window();
        // Detached, the window no longer turns its close into closeRequested.
        window.attach(nullptr);
        if (quickWindow)
            quickWindow->close();
        QCoreApplication::exit(0);
    };
    hooks.trayAvailabilityChanged = [&window](bool available) { window.setTrayAvailable(available); };
    return hooks;
}

} // namespace corvana
