#include "platform/proxy_guard_watch.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace corvana {

namespace {

// Waits on the registry's change notification for the current user's Internet Settings (where
// WinINet keeps the proxy) on a thread of its own, and reports each change on the UI thread.
class RegistryProxyWatch : public QObject
{
public:
    explicit RegistryProxyWatch(std::function<void()> changed)
        : m_changed(std::move(changed))
        , m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        m_thread = CreateThread(nullptr, 0, &RegistryProxyWatch::threadMain, this, 0, nullptr);
    }
    ~RegistryProxyWatch() override
    {
        SetEvent(m_stop);
        if (m_thread) {
            WaitForSingleObject(m_thread, INFINITE);
            CloseHandle(m_thread);
        }
        CloseHandle(m_stop);
    }

private:
    static DWORD WINAPI threadMain(LPVOID self)
    {
        static_cast<RegistryProxyWatch *>(self)->run();
        return 0;
    }

    // The destructor waits for this loop to end, so `this` outlives every queued report.
    void run()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                KEY_NOTIFY, &key)
            != ERROR_SUCCESS)
            return;
        HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        for (;;) {
            if (RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, changed, TRUE) != ERROR_SUCCESS)
                break;
            const HANDLE handles[2] = {m_stop, changed};
            const DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            if (which != WAIT_OBJECT_0 + 1)
                break;
            QMetaObject::invokeMethod(
                this, [this] { m_changed(); }, Qt::QueuedConnection);
        }
        CloseHandle(changed);
        RegCloseKey(key);
    }

    std::function<void()> m_changed;
    HANDLE m_stop;
    HANDLE m_thread = nullptr;
};

// WM_POWERBROADCAST reaches every top-level window of the thread; the filter sees it for the
// client's window.
class PowerEventFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit PowerEventFilter(std::function<void(bool)> changed)
        : m_changed(std::move(changed))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~PowerEventFilter() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message != WM_POWERBROADCAST)
            return false;
        if (msg->wParam == PBT_APMSUSPEND)
            m_changed(true);
        // Automatic resume comes on every wake-up, the plain one only after user input; one
        // report per wake-up is enough.
        else if (msg->wParam == PBT_APMRESUMEAUTOMATIC)
            m_changed(false);
        return false;
    }

private:
    std::function<void(bool)> m_changed;
};

} // namespace

std::unique_ptr<QObject> watchProxySetting(std::function<void()> changed)
{
    return std::make_unique<RegistryProxyWatch>(std::move(changed));
}

std::unique_ptr<QObject> watchPowerEvents(std::function<void(bool sleeping)> changed)
{
    return std::make_unique<PowerEventFilter>(std::move(changed));
}

} // namespace corvana
