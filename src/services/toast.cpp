/*
 * Holds the one toast object that C++ and QML share, created on first use under the application
 * object.
 */
#include "services/toast.h"

#include <QCoreApplication>
#include <QJSEngine>

namespace corvana {

static AppToast *g_toast = nullptr;

AppToast::AppToast(QObject *parent)
    : QObject(parent)
{ }

AppToast *AppToast::create(QQmlEngine *, QJSEngine *)
{
    // Otherwise the engine would own the object and delete it.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

AppToast &AppToast::instance()
{
    if (!g_toast)
        g_toast = new AppToast(QCoreApplication::instance());
    return *g_toast;
}

void AppToast::setInstance(AppToast *instance)
{
    g_toast = instance;
}

} // namespace corvana
