#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QQuickWindow;

namespace corvana {

// While the window sits hidden in the tray, what only the window needs is given back: the
// dashboard's pages (QML unloads them while `released` is true), the scene graph's
// resources, the image caches, compiled components no object uses any more and the
// allocator's free pages. Showing the window turns `released` false before its first frame,
// so QML rebuilds the visible tab at once. The core, the tray, the home state and its timers
// are not the window's and keep running.
class HiddenWindowRelease : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(bool released READ released NOTIFY releasedChanged)
public:
    // A window hidden and shown again within this time keeps everything: a quick look at
    // the tray's menu or a toggle costs no rebuild.
    static constexpr int kDefaultDelayMs = 1500;

    HiddenWindowRelease(QQuickWindow *window, QQmlEngine *engine, int delayMs = kDefaultDelayMs);

    [[nodiscard]] bool released() const { return m_released; }
    // The window starts hidden (with the session) and was never shown: it releases as if it
    // had just been hidden, so pages opened before it first shows are not built at all.
    void startHidden();

signals:
    void releasedChanged();
    // Everything above has been given back (after releasedChanged and the unloading).
    void resourcesReleased();

private:
    void visibilityChanged(bool visible);
    void release();

    QPointer<QQuickWindow> m_window;
    QPointer<QQmlEngine> m_engine;
    QTimer m_delay;
    bool m_released = false;
};

} // namespace corvana
