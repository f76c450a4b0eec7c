#include "app/hidden_window_release.h"

#include "platform/idle_memory.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPixmapCache>
#include <QQmlEngine>
#include <QQuickWindow>

namespace corvana {

HiddenWindowRelease::HiddenWindowRelease(QQuickWindow *window, QQmlEngine *engine, int delayMs)
    : QObject(window)
    , m_window(window)
    , m_engine(engine)
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(delayMs);
    connect(&m_delay, &QTimer::timeout, this, &HiddenWindowRelease::release);
    connect(window, &QWindow::visibleChanged, this, &HiddenWindowRelease::visibilityChanged);
}

void HiddenWindowRelease::startHidden()
{
    if (m_window && !m_window->isVisible())
        m_delay.start();
}

void HiddenWindowRelease::visibilityChanged(bool visible)
{
    if (!visible) {
        m_delay.start();
        return;
    }
    m_delay.stop();
    if (!m_released)
        return;
    m_released = false;
    emit releasedChanged();
}

void HiddenWindowRelease::release()
{
    if (!m_window || m_window->isVisible() || m_released)
        return;
    m_released = true;
    // QML unloads its on-demand pages here; the loaders hand their items to deleteLater.
    emit releasedChanged();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (m_engine) {
        // The unloaded pages' JavaScript objects first, so that their components are unused.
        m_engine->collectGarbage();
        m_engine->trimComponentCache();
    }
    // Scene-graph nodes, textures and the window's image cache entries.
    m_window->releaseResources();
    QPixmapCache::clear();
    releaseIdleMemory();
    emit resourcesReleased();
}

} // namespace corvana
