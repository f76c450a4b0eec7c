#include "app/desktop_window.h"

#include <QEvent>
#include <QQuickWindow>
#include <QScreen>

namespace corvana {

DesktopWindow::DesktopWindow(QObject *parent)
    : QObject(parent)
{ }

void DesktopWindow::attach(QQuickWindow *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

void DesktopWindow::setup(const QString &title)
{
    if (!m_window)
        return;
    const auto state = m_window->windowStates();
    if (state & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
        m_window->setWindowStates(Qt::WindowNoState);

    m_window->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint);
    m_window->setMinimumSize(kSize);
    m_window->setMaximumSize(kSize);
    m_window->resize(kSize);
    if (QScreen *screen = m_window->screen()) {
        const QRect area = screen->availableGeometry();
        m_window->setPosition(area.center() - QPoint(kSize.width() / 2, kSize.height() / 2));
    }
    m_window->setTitle(title);
    showAndRaise();
}

void DesktopWindow::hide()
{
    if (m_window)
        m_window->hide();
}

void DesktopWindow::minimizeToTray()
{
    if (!m_window)
        return;
    m_window->showMinimized();
    // A hidden window has no taskbar entry; only a tray icon can bring it back.
    if (m_trayAvailable)
        m_window->hide();
}

void DesktopWindow::showAndRaise()
{
    if (!m_window)
        return;
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(Qt::WindowNoState);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

bool DesktopWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        event->ignore();
        emit closeRequested();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvana
