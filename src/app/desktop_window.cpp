/*
 * Gives the attached QQuickWindow a fixed size, centres it, hides and restores it, and turns its
 * close event into a signal. attach() has to come first: until then setup(), hide(),
 * minimizeToTray() and showAndRaise() return without effect. setup() and setTrayAvailable() share
 * the start-hidden flag: while it is set the first leaves the window unshown, and the second
 * clears it, showing the window if there is no tray.
 */
#include "app/desktop_window.h"

#include <QEvent>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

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
    QScreen *screen = m_window->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QSize size = screen ? fittedSize(area.size()) : kSize;
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    m_window->setMinimumSize(size);
    m_window->setMaximumSize(size);
    m_window->resize(size);
    if (screen)
        m_window->setPosition(area.center() - QPoint(size.width() / 2, size.height() / 2));
    m_window->setTitle(title);
    if (!m_startHidden)
        showAndRaise();
}

void DesktopWindow::setTrayAvailable(bool available)
{
    m_trayAvailable = available;
    // The tray's verdict comes after the window's set-up; without an icon a hidden window
    // could never be found again.
    if (m_startHidden) {
        m_startHidden = false;
        if (!available)
            showAndRaise();
    }
}

bool DesktopWindow::isHidden() const
{
    // A minimised window can still report itself visible, so its state is tested too; with no
    // window the answer is true.
    return !m_window || !m_window->isVisible() || (m_window->windowStates() & Qt::WindowMinimized);
}

QSize DesktopWindow::fittedSize(const QSize &available)
{
    if (!available.isValid() || available.isEmpty())
        return kSize;
    // Room for the title bar the window manager adds above the client area.
    constexpr int kFrame = 40;
    // With 1366x600 available the result is 400x560; from a height of 687 up, the full 647 fits.
    return {
        std::min(kSize.width(), available.width()), std::min(kSize.height(), std::max(1, available.height() - kFrame))};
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
    // minimizeToTray() minimises before it hides, so that state has to be cleared here.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(Qt::WindowNoState);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

bool DesktopWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        // The event is refused and consumed, so the window stays open and the receiver of
        // closeRequested() decides what happens.
        event->ignore();
        emit closeRequested();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvana
