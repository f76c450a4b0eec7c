#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <QQuickWindow>

namespace corvana {

// The fixed-size main window: its set-up and the close button that only hides it.
class DesktopWindow : public QObject
{
    Q_OBJECT
public:
    static constexpr QSize kSize{400, 647};

    // The window's fixed size on a screen with this much room (in device-independent pixels):
    // kSize, cut down to the room where a large display scale leaves less, so the bottom of
    // the window (the tab bar, a form's main button) never lies off the screen.
    [[nodiscard]] static QSize fittedSize(const QSize &available);

    explicit DesktopWindow(QObject *parent = nullptr);

    void attach(QQuickWindow *window);
    [[nodiscard]] QQuickWindow *window() const { return m_window; }

    // Size, centring, title and fixed frame; then shows the window and gives it focus.
    void setup(const QString &title);
    void hide();
    // Minimised and off the taskbar; the tray brings it back. Without a tray icon the window
    // only minimises, so it can always be found again.
    void minimizeToTray();
    void setTrayAvailable(bool available);
    void showAndRaise();
    // Started with the session and asked to stay in the tray: setup() leaves the window
    // hidden, and shows it after all when the desktop turns out to have no tray.
    void startHidden() { m_startHidden = true; }
    // Not on screen: hidden in the tray or minimised.
    [[nodiscard]] bool isHidden() const;

signals:
    // The close button was pressed; the window stays.
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickWindow> m_window;
    bool m_trayAvailable = false;
    bool m_startHidden = false;
};

} // namespace corvana
