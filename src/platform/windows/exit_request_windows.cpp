/*
 * Turns the ways Windows asks a process to end into the watcher's exitRequested signal. Session
 * messages arrive through a native event filter on the Qt thread, console events through a system
 * callback that finds the watcher in a global pointer. The constructor installs both hooks and the
 * destructor removes them.
 */
#include "platform/exit_request.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <windows.h>

namespace corvana {

// Windows ends a desktop session with WM_QUERYENDSESSION / WM_ENDSESSION to every top-level
// window; a console close or log-off reaches a process without windows as a control event.
class EndSessionFilter : public QAbstractNativeEventFilter
{
public:
    explicit EndSessionFilter(ExitRequestWatcher *watcher)
        : m_watcher(watcher)
    { }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        // Agrees to the session ending without signalling yet, since another application may still
        // refuse.
        if (msg->message == WM_QUERYENDSESSION) {
            *result = TRUE;
            return true;
        }
        // wParam is zero when the session end was called off, and then the client keeps running.
        if (msg->message == WM_ENDSESSION && msg->wParam) {
            emit m_watcher->exitRequested();
            return false;
        }
        return false;
    }

private:
    ExitRequestWatcher *m_watcher;
};

// The console callback takes no context argument, hence a global, which holds one watcher at a
// time.
static ExitRequestWatcher *g_watcher = nullptr;

static BOOL WINAPI onConsoleControl(DWORD type)
{
    if (type == CTRL_C_EVENT || type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        if (g_watcher)
            QMetaObject::invokeMethod(g_watcher, &ExitRequestWatcher::exitRequested, Qt::QueuedConnection);
        return TRUE;
    }
    return FALSE;
}

struct ExitRequestWatcher::Impl
{
    EndSessionFilter filter;
};

ExitRequestWatcher::ExitRequestWatcher(QObject *parent)
    : QObject(parent)
    , d(new Impl{EndSessionFilter(this)})
{
    g_watcher = this;
    QCoreApplication::instance()->installNativeEventFilter(&d->filter);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

ExitRequestWatcher::~ExitRequestWatcher()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    // The filter lives inside d, so it is removed before d is deleted.
    QCoreApplication::instance()->removeNativeEventFilter(&d->filter);
    g_watcher = nullptr;
    delete d;
}

} // namespace corvana
