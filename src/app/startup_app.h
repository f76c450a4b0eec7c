#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QQuickWindow;

namespace corvana {

// What the start-up sequence and the exit path call on other components. Each member has a
// harmless default, so a component that is not part of this build simply does nothing.
struct StartupHooks
{
    std::function<QCoro::Task<>(const QString &title)> setupDesktopWindow;
    std::function<QCoro::Task<>()> trayInit;
    std::function<QCoro::Task<>()> trayDestroy;
    std::function<QCoro::Task<>()> coreStop;
    std::function<QCoro::Task<>()> clearSystemProxy;
    std::function<QCoro::Task<>()> ensureCoreBinary;
    // The active panel base URL, or no value when no candidate answered.
    std::function<QCoro::Task<std::optional<QString>>()> initApi;
    // True when the stored session is accepted by the panel.
    std::function<QCoro::Task<bool>()> checkLogin;
    std::function<void()> hideWindow;
    std::function<void()> minimizeToTray;
    // Told first when an exit request arrives, before the clean-up starts.
    std::function<void()> beginExit;
    // Ends the process after the clean-up that follows a platform exit request.
    std::function<void()> exitProcess;
};

// The root component: runs the bootstrap and says which root screen is shown.
class StartupApp : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(ScreenState screenState READ screenState NOTIFY screenStateChanged)
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY errorKeyChanged)
    Q_PROPERTY(bool bootstrapping READ bootstrapping NOTIFY bootstrappingChanged)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY statusKeyChanged)
public:
    enum ScreenState { Loading, Error, Unauth, Auth };
    Q_ENUM(ScreenState)

    explicit StartupApp(StartupHooks hooks, QObject *parent = nullptr);

    [[nodiscard]] ScreenState screenState() const { return m_screenState; }
    [[nodiscard]] QString errorKey() const { return m_errorKey; }
    [[nodiscard]] bool bootstrapping() const { return m_bootstrapping; }
    [[nodiscard]] QString statusKey() const { return m_statusKey; }
    [[nodiscard]] StartupHooks &hooks() { return m_hooks; }

    QCoro::Task<> bootstrap();
    QCoro::Task<> retryBootstrap();
    QCoro::Task<> cleanupAndExit();

    // Starts the bootstrap once the window has drawn its first frame.
    void startAfterFirstFrame(QQuickWindow *window);

    // The error screen's retry button.
    Q_INVOKABLE void retry();
    // The window's close button: keep running in the tray.
    Q_INVOKABLE void onWindowClose();
    // A platform exit request (signal, end of the user's session): clean up once, then exit.
    void handleExitRequest();
    // The error screen's close button: the same clean-up and exit, so no system proxy is
    // left pointing at a core that is about to disappear.
    Q_INVOKABLE void closeApp() { handleExitRequest(); }

    // Navigation between the signed-out and signed-in roots (sign-in, registration, log-out).
    Q_INVOKABLE void showDashboard() { setScreenState(Auth); }
    Q_INVOKABLE void showSignIn() { setScreenState(Unauth); }

    // Shown without running the bootstrap (screenshots, tests of the screens).
    void showState(ScreenState state, const QString &key);

signals:
    void screenStateChanged();
    void errorKeyChanged();
    void bootstrappingChanged();
    void statusKeyChanged();

private:
    void setScreenState(ScreenState state);
    void setErrorKey(const QString &key);
    void setBootstrapping(bool on);
    void setStatusKey(const QString &key);

    StartupHooks m_hooks;
    ScreenState m_screenState = Loading;
    QString m_errorKey;
    bool m_bootstrapping = false;
    QString m_statusKey;
    bool m_exiting = false;
};

} // namespace corvana
