#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace corvana {

// Tells, as soon as the platform lets us know, that the desktop's proxy setting may have
// changed: the files GNOME (dconf or the keyfile backend) and KDE (kioslaverc) keep it in on
// Linux, the registry's change notification for Internet Settings on Windows. A hint only:
// the proxy guard reads the setting itself, and also reads it on a timer where no hint comes.
std::unique_ptr<QObject> watchProxySetting(std::function<void()> changed);

// Windows: calls back on WM_POWERBROADCAST suspend (true) and resume (false), through a
// native event filter on the application. Linux follows logind (ConnectionWatch::watchSleep)
// and gets nothing here.
std::unique_ptr<QObject> watchPowerEvents(std::function<void(bool sleeping)> changed);

} // namespace corvana
