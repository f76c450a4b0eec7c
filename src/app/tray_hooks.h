#pragma once

#include "services/tray_service.h"

namespace corvana {

class DesktopWindow;

// The tray's window operations: bring the window back, let it close for good and end the
// client, and hide it on close only while a tray icon exists.
TrayService::Hooks trayWindowHooks(DesktopWindow &window);

} // namespace corvana
