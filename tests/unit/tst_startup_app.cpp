#include "app/startup_app.h"
#include "base/app_logger.h"
#include "config/build_config.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

using namespace corvana;
using namespace std::chrono_literals;

namespace {

// Records the order of calls and lets a test hold the discovery step open.
struct Recorder
{
    QStringList calls;
    // Empty means that discovery found no server, which must end the bootstrap on the error screen
    // without a login check.
    std::optional<QString> endpoint;
    bool loggedIn = false;
    // Above zero, discovery suspends on a timer, which gives a test time to act in the middle of a
    // bootstrap.
    std::chrono::milliseconds discoveryDelay{0};
    // Discovery steps that came back from their delay.
    int discoveriesDone = 0;
    bool throwInDiscovery = false;
    bool throwInCoreStop = false;

    // The lambdas capture `this`, so the Recorder must stay where it is and outlive the app and
    // any run still pending. beginExit and minimizeToTray stay unset here; tests that need them
    // add their own.
    StartupHooks hooks()
    {
        StartupHooks h;
        h.setupDesktopWindow = [this](const QString &title) -> QCoro::Task<> {
            calls << QStringLiteral("window:") + title;
            co_return;
        };
        h.trayInit = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("tray");
            co_return;
        };
        h.coreStop = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("stop");
            if (throwInCoreStop)
                throw std::runtime_error("no core");
            co_return;
        };
        h.clearSystemProxy = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("proxy");
            co_return;
        };
        h.ensureCoreBinary = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("binary");
            // Thrown on each run, so these bootstraps also prove that a missing binary is logged
            // and passed over: "discover" still follows "binary". The unreachable co_return makes
            // the lambda a coroutine, so the exception is kept in the task and raised where it is
            // awaited.
            throw std::runtime_error("asset missing");
            co_return;
        };
        h.initApi = [this]() -> QCoro::Task<std::optional<QString>> {
            calls << QStringLiteral("discover");
            if (discoveryDelay.count() > 0) {
                QTimer timer;
                timer.start(discoveryDelay);
                co_await timer;
            }
            // Counted before the throw and the return, so a test can see that a suspended step
            // resumed even if nobody is left to use its answer.
            ++discoveriesDone;
            if (throwInDiscovery)
                throw std::runtime_error("resolver crashed");
            co_return endpoint;
        };
        h.checkLogin = [this]() -> QCoro::Task<bool> {
            calls << QStringLiteral("login");
            co_return loggedIn;
        };
        h.trayDestroy = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("tray-destroy");
            co_return;
        };
        h.hideWindow = [this] { calls << QStringLiteral("hide"); };
        h.exitProcess = [this] { calls << QStringLiteral("exit"); };
        return h;
    }
};

} // namespace

class TestStartupApp : public QObject
{
    Q_OBJECT

private slots:
    void noEndpointEndsOnErrorScreen()
    {
        Recorder rec;
        StartupApp app(rec.hooks());
        // Attached before bootstrap() so that no status change is missed.
        QSignalSpy status(&app, &StartupApp::statusKeyChanged);
        QCoro::waitFor(app.bootstrap());
        QCOMPARE(app.screenState(), StartupApp::Error);
        QCOMPARE(app.errorKey(), QStringLiteral("app.server_unreachable"));
        QVERIFY(!app.bootstrapping());
        // The whole list is compared, so a missing, extra or reordered step fails. A leftover core
        // is stopped and the proxy cleared before discovery, and "login" is absent because no
        // endpoint was found.
        QCOMPARE(rec.calls,
            QStringList(
                {QStringLiteral("window:") + config().value(QStringLiteral("title"), QStringLiteral("Demo App")),
                    QStringLiteral("tray"), QStringLiteral("stop"), QStringLiteral("proxy"), QStringLiteral("binary"),
                    QStringLiteral("discover")}));
        // The error screen does not reset the status key; it keeps the last step reached.
        QCOMPARE(app.statusKey(), QStringLiteral("app.connecting_server"));
        QCOMPARE(status.size(), 3);
    }

    void outcomes_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("state");
        QTest::addRow("stored session accepted") << true << int(StartupApp::Auth);
        QTest::addRow("no session") << false << int(StartupApp::Unauth);
    }

    void outcomes()
    {
        QFETCH(bool, loggedIn);
        QFETCH(int, state);
        Recorder rec;
        rec.endpoint = QStringLiteral("https://panel.example");
        rec.loggedIn = loggedIn;
        rec.throwInCoreStop = true; // ignored
        // The log buffer is shared by the whole process, so it is emptied to make sure the lines
        // found below come from this run.
        LogBuffer::instance().clear();
        StartupApp app(rec.hooks());
        QCoro::waitFor(app.bootstrap());
        QCOMPARE(int(app.screenState()), state);
        QCOMPARE(app.statusKey(), QStringLiteral("app.verifying_account"));
        // Login is the last hook to run, so the failures in core stop and binary import did not
        // cut the sequence short.
        QCOMPARE(rec.calls.last(), QStringLiteral("login"));
        const QString log = LogBuffer::instance().exportText();
        QVERIFY(log.contains(QStringLiteral("sing-box binary pre-import failed: asset missing")));
        QVERIFY(log.contains(QStringLiteral("active API: https://panel.example")));
        QVERIFY(log.contains(
            QStringLiteral("login status: ") + (loggedIn ? QStringLiteral("true") : QStringLiteral("false"))));
    }

    void retryIsIgnoredWhileRunning()
    {
        Recorder rec;
        // The first run finds no endpoint and ends on the error screen. The same delay then keeps
        // the retried run inside discovery long enough for a second press.
        rec.discoveryDelay = 150ms;
        StartupApp app(rec.hooks());
        QCoro::waitFor(app.bootstrap());
        QCOMPARE(app.screenState(), StartupApp::Error);

        // Emptied so that the counts below cover only the retried run. One "tray" entry shows that
        // a retry goes through the earlier steps again, not just discovery.
        rec.calls.clear();
        rec.endpoint = QStringLiteral("https://panel.example");
        app.retry();
        QCOMPARE(app.screenState(), StartupApp::Loading); // loading screen comes back at once
        QVERIFY(app.errorKey().isEmpty());
        QVERIFY(app.bootstrapping());
        app.retry(); // pressed again while discovery is pending
        // The accepted retry runs on in the event loop, so the end is polled for.
        QTRY_VERIFY(!app.bootstrapping());
        QCOMPARE(rec.calls.count(QStringLiteral("discover")), 1);
        QCOMPARE(rec.calls.count(QStringLiteral("tray")), 1);
        QCOMPARE(app.screenState(), StartupApp::Unauth);
    }

    void raisedFailureClearsFlagAndOffersRetry()
    {
        Recorder rec;
        rec.throwInDiscovery = true;
        StartupApp app(rec.hooks());
        QCoro::waitFor(app.bootstrap());
        QVERIFY(!app.bootstrapping());
        QCOMPARE(app.screenState(), StartupApp::Error);
        // An exception has a key of its own, apart from "app.server_unreachable", which stands for
        // a discovery that finished and found nothing.
        QCOMPARE(app.errorKey(), QStringLiteral("app.startup_failed"));
        QVERIFY(LogBuffer::instance().exportText().contains(QStringLiteral("resolver crashed")));
    }

    void destroyedWhileBootstrapping()
    {
        Recorder rec;
        rec.discoveryDelay = 50ms;
        // A found panel: a run that carried on would check the login next.
        rec.endpoint = QStringLiteral("https://panel.example");
        // Created on the heap so that it can be destroyed in the middle of a run, while the
        // Recorder on the stack lives on for the hooks.
        auto *app = new StartupApp(rec.hooks());
        app->retry();
        delete app; // the pending run must not touch the dead object
        // The calls may only be compared after the timer has fired. Checked earlier, the list
        // would look right even if the resumed run went on to the login check.
        QTRY_COMPARE(rec.discoveriesDone, 1);
        // The run ended with the discovery it was in: no login check, no screen change.
        QCOMPARE(rec.calls,
            QStringList({QStringLiteral("window:Velorin"), QStringLiteral("tray"), QStringLiteral("stop"),
                QStringLiteral("proxy"), QStringLiteral("binary"), QStringLiteral("discover")}));
    }

    void exitRequestCleansUpOnce()
    {
        Recorder rec;
        StartupApp app(rec.hooks());
        // The second request arrives while the first clean-up may still be under way and must add
        // nothing to the list.
        app.handleExitRequest();
        app.handleExitRequest();
        QTRY_VERIFY(rec.calls.contains(QStringLiteral("exit")));
        // The proxy is cleared before the core stops, the reverse of the startup order, and the
        // process exits only after both.
        QCOMPARE(rec.calls,
            QStringList({QStringLiteral("hide"), QStringLiteral("tray-destroy"), QStringLiteral("proxy"),
                QStringLiteral("stop"), QStringLiteral("exit")}));
    }

    // Services learn of the exit before any clean-up step, so a core that the same signal
    // ended is not brought back while the clean-up runs.
    void exitRequestAnnouncedBeforeCleanUp()
    {
        Recorder rec;
        StartupHooks hooks = rec.hooks();
        // Set on the returned copy of the hooks, and it writes to the same list, so its place
        // among the other steps can be checked.
        hooks.beginExit = [&rec] { rec.calls << QStringLiteral("begin-exit"); };
        StartupApp app(std::move(hooks));
        app.handleExitRequest();
        app.handleExitRequest();
        QTRY_VERIFY(rec.calls.contains(QStringLiteral("exit")));
        QCOMPARE(rec.calls,
            QStringList({QStringLiteral("begin-exit"), QStringLiteral("hide"), QStringLiteral("tray-destroy"),
                QStringLiteral("proxy"), QStringLiteral("stop"), QStringLiteral("exit")}));
    }

    void errorScreenCloseCleansUpOnce()
    {
        Recorder rec;
        StartupApp app(rec.hooks());
        QCoro::waitFor(app.bootstrap());
        QCOMPARE(app.screenState(), StartupApp::Error);
        // Drops the bootstrap's own "proxy" and "stop" entries, which would otherwise mix with
        // those of the clean-up.
        rec.calls.clear();

        // Closing from the error screen and an outside exit request share one clean-up, so three
        // calls in a row still give a single sequence.
        app.closeApp();
        app.closeApp();
        app.handleExitRequest();
        QTRY_VERIFY(rec.calls.contains(QStringLiteral("exit")));
        QCOMPARE(rec.calls,
            QStringList({QStringLiteral("hide"), QStringLiteral("tray-destroy"), QStringLiteral("proxy"),
                QStringLiteral("stop"), QStringLiteral("exit")}));
    }

    void windowCloseOnlyHides()
    {
        int minimized = 0;
        StartupHooks hooks;
        // Only the two hooks that matter are set: closing the window must reach the first and
        // leave the second alone.
        hooks.minimizeToTray = [&] { ++minimized; };
        bool exited = false;
        hooks.exitProcess = [&] { exited = true; };
        StartupApp app(std::move(hooks));
        app.onWindowClose();
        QCOMPARE(minimized, 1);
        QVERIFY(!exited);
    }
};

QTEST_GUILESS_MAIN(TestStartupApp)
#include "tst_startup_app.moc"
