/*
 * Takes the client from launch to a root screen by awaiting a caller-supplied set of hooks one
 * after another, and shuts it down through the same set. Progress and outcome are published as
 * status key, error key, screen state and a running flag, whose setters signal only real changes.
 * The object may be destroyed while a coroutine is suspended, so the coroutines hold a guarded
 * pointer and test it before touching members again. The running flag keeps two bootstraps from
 * overlapping; a separate flag lets the exit path run once.
 */
#include "app/startup_app.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "config/build_config.h"

#include <QPointer>
#include <QQuickWindow>

#include <exception>

namespace corvana {

namespace {

QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

StartupApp::StartupApp(StartupHooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
    // Covers only hooks that take nothing and return a plain task; the others need defaults of
    // their own signature. An empty std::function would throw when called.
    auto fill = [](auto &hook) {
        if (!hook)
            hook = [] { return nothing(); };
    };
    if (!m_hooks.setupDesktopWindow)
        m_hooks.setupDesktopWindow = [](const QString &) { return nothing(); };
    fill(m_hooks.trayInit);
    fill(m_hooks.trayDestroy);
    fill(m_hooks.coreStop);
    fill(m_hooks.clearSystemProxy);
    fill(m_hooks.ensureCoreBinary);
    // No value counts as no server, so without this hook the bootstrap ends on the Error screen.
    if (!m_hooks.initApi)
        m_hooks.initApi = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    if (!m_hooks.checkLogin)
        m_hooks.checkLogin = []() -> QCoro::Task<bool> { co_return false; };
    if (!m_hooks.hideWindow)
        m_hooks.hideWindow = [] {};
    if (!m_hooks.minimizeToTray)
        m_hooks.minimizeToTray = [] {};
    if (!m_hooks.beginExit)
        m_hooks.beginExit = [] {};
    if (!m_hooks.exitProcess)
        m_hooks.exitProcess = [] {};
}

QCoro::Task<> StartupApp::bootstrap()
{
    if (m_bootstrapping)
        co_return;
    setBootstrapping(true);
    QPointer<StartupApp> self(this);
    // A copy in this frame: the hooks must outlive a root component destroyed mid-run.
    const StartupHooks hooks = m_hooks;
    std::exception_ptr failure;

    try {
        setStatusKey(QStringLiteral(QT_TR_NOOP("app.initializing")));
        co_await hooks.setupDesktopWindow(config().value(QStringLiteral("title"), QStringLiteral("Demo App")));
        if (!self)
            co_return;
        co_await hooks.trayInit();
        if (!self)
            co_return;

        setStatusKey(QStringLiteral(QT_TR_NOOP("app.preparing_engine")));
        // A core that cannot be stopped does not end the start-up; the failure is dropped and the
        // sequence goes on.
        try {
            co_await hooks.coreStop();
        } catch (...) {
        }
        if (!self)
            co_return;
        try {
            co_await hooks.clearSystemProxy();
        } catch (...) {
        }
        if (!self)
            co_return;
        try {
            co_await hooks.ensureCoreBinary();
        } catch (...) {
            appLogger().i(
                QStringLiteral("sing-box binary pre-import failed: ") + failureText(std::current_exception()));
        }
        if (!self)
            co_return;

        setStatusKey(QStringLiteral(QT_TR_NOOP("app.connecting_server")));
        const std::optional<QString> base = co_await hooks.initApi();
        if (!self)
            co_return;
        // Without a base URL the login is not checked. The key is set before the state, so whoever
        // reacts to Error already finds its key in place.
        if (!base) {
            setErrorKey(QStringLiteral(QT_TR_NOOP("app.server_unreachable")));
            setScreenState(Error);
        } else {
            appLogger().i(QStringLiteral("active API: ") + *base);
            setStatusKey(QStringLiteral(QT_TR_NOOP("app.verifying_account")));
            const bool loggedIn = co_await hooks.checkLogin();
            if (!self)
                co_return;
            appLogger().i(
                QStringLiteral("login status: ") + (loggedIn ? QStringLiteral("true") : QStringLiteral("false")));
            setScreenState(loggedIn ? Auth : Unauth);
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (!self)
        co_return;
    // Cleared before the failure is shown, because retryBootstrap() does nothing while the flag is
    // set.
    setBootstrapping(false);
    if (failure) {
        // Nothing above this sequence can act on the failure, so it ends here: logged, and
        // shown as a start-up error the user can retry instead of a spinner that never ends.
        appLogger().e(log_tag::kStartup + QStringLiteral("bootstrap failed: ") + failureText(failure));
        setErrorKey(QStringLiteral(QT_TR_NOOP("app.startup_failed")));
        setScreenState(Error);
    }
}

QCoro::Task<> StartupApp::retryBootstrap()
{
    if (m_bootstrapping)
        co_return;
    setErrorKey(QString());
    setScreenState(Loading);
    co_await bootstrap();
}

void StartupApp::retry()
{
    // QCoro tasks start at once and run on after the returned task is dropped.
    retryBootstrap();
}

// Does not end the process itself; handleExitRequest() does that once this has finished.
QCoro::Task<> StartupApp::cleanupAndExit()
{
    QPointer<StartupApp> self(this);
    const StartupHooks hooks = m_hooks;
    try {
        hooks.hideWindow();
    } catch (...) {
    }
    co_await hooks.trayDestroy();
    if (!self)
        co_return;
    // Clearing the proxy before stopping the core keeps the system from pointing at a core that is
    // gone.
    try {
        co_await hooks.clearSystemProxy();
    } catch (...) {
    }
    if (!self)
        co_return;
    co_await hooks.coreStop();
}

void StartupApp::onWindowClose()
{
    m_hooks.minimizeToTray();
}

void StartupApp::handleExitRequest()
{
    if (m_exiting)
        return;
    // Not reset anywhere, so a second signal or a click on close during the clean-up changes
    // nothing.
    m_exiting = true;
    appLogger().i(log_tag::kStartup + QStringLiteral("exit requested; cleaning up"));
    m_hooks.beginExit();
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with this temporary lambda at the end of the statement.
    [](QPointer<StartupApp> self) -> QCoro::Task<> {
        try {
            co_await self->cleanupAndExit();
        } catch (...) {
            if (self)
                appLogger().w(log_tag::kStartup + QStringLiteral("clean-up before exit failed: ")
                    + failureText(std::current_exception()));
        }
        // Reached after a failed clean-up too, so the process still ends.
        if (!self)
            co_return;
        appLogger().i(log_tag::kStartup + QStringLiteral("clean-up done; exiting"));
        self->m_hooks.exitProcess();
    }(QPointer<StartupApp>(this));
}

void StartupApp::startAfterFirstFrame(QQuickWindow *window)
{
    QPointer<StartupApp> self(this);
    // frameSwapped comes with every frame, so the connection must fire once. It may be emitted on
    // the render thread; naming this object as context runs the lambda in its own thread.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [self] {
            if (!self)
                return;
            appLogger().i(log_tag::kStartup + QStringLiteral("first frame drawn"));
            self->bootstrap();
        },
        Qt::SingleShotConnection);
}

void StartupApp::showState(ScreenState state, const QString &key)
{
    if (state == Error)
        setErrorKey(key);
    else
        setStatusKey(key);
    setScreenState(state);
}

void StartupApp::setScreenState(ScreenState state)
{
    if (m_screenState == state)
        return;
    m_screenState = state;
    emit screenStateChanged();
}

void StartupApp::setErrorKey(const QString &key)
{
    if (m_errorKey == key)
        return;
    m_errorKey = key;
    emit errorKeyChanged();
}

void StartupApp::setBootstrapping(bool on)
{
    if (m_bootstrapping == on)
        return;
    m_bootstrapping = on;
    emit bootstrappingChanged();
}

void StartupApp::setStatusKey(const QString &key)
{
    if (m_statusKey == key)
        return;
    m_statusKey = key;
    emit statusKeyChanged();
}

} // namespace corvana
