// Drills of the client's self-recovery over real processes: a private D-Bus daemon carries
// logind's sleep signal and a recording notification service, the stand-in core is frozen
// while the machine "sleeps", and the GNOME proxy setting lives in a gsettings keyfile that
// another process rewrites.

#include "base/preferences.h"
#include "models/subscribe_data.h"
#include "platform/autostart.h"
#include "platform/linux/system_proxy_linux.h"
#include "platform/system_proxy_keeper.h"
#include "screens/dash/settings/session_settings_state.h"
#include "services/connection_watch.h"
#include "services/hidden_notices.h"
#include "services/proxy_guard.h"
#include "services/singbox/controller_http.h"
#include "support/core_fixture.h"
#include "support/local_http_server.h"
#include "support/localized_prefs.h"
#include "support/process_teardown.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>

using namespace corvana;
using corvana::test::await;

namespace {

// Records every Notify call made to it, as the desktop's notification daemon would get them.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries;
    QStringList bodies;

public slots:
    Q_SCRIPTABLE uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        Q_UNUSED(appName);
        Q_UNUSED(replacesId);
        Q_UNUSED(appIcon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(expireTimeout);
        summaries << summary;
        bodies << body;
        emit notified();
        return uint(summaries.size());
    }

signals:
    void notified();
};

// Answers every request on the port with 200 and "{}", as the core's control API does.
class AnsweringControl : public QObject
{
public:
    bool listen(quint16 port)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                  "Connection: close\r\n\r\n{}");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress::LocalHost, port);
    }

private:
    QTcpServer m_server;
};

QString gsettingsGet(const QString &schema, const QString &key)
{
    QProcess process;
    process.start(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Another program on the desktop writing the setting: a process of its own.
bool gsettingsSet(const QString &schema, const QString &key, const QString &value)
{
    QProcess process;
    process.start(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value});
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

const QString kProxy = QStringLiteral("org.gnome.system.proxy");
const QString kHttp = QStringLiteral("org.gnome.system.proxy.http");

// The processes whose executable is path.
QList<int> processesOf(const QString &path)
{
    QList<int> pids;
    const QString target = QFileInfo(path).canonicalFilePath();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).symLinkTarget();
        if (!exe.isEmpty() && exe == target)
            pids << pid;
    }
    return pids;
}

} // namespace

class TestRecoveryDrills : public QObject
{
    Q_OBJECT

private:
    test::LocalizedPrefs m_prefs;
    QTemporaryDir m_home;
    QProcess m_bus;
    QString m_busAddress;
    test::CoreFixture m_core;
    std::unique_ptr<SystemProxyKeeper> m_keeper;
    QString m_binaryPath;

    bool startBus()
    {
        const QString config = m_home.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                                  "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>")
                       .arg(m_home.filePath(QStringLiteral("bus.socket")))
                       .toUtf8());
        file.close();
        m_bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(10000))
            return false;
        while (!m_bus.canReadLine()) {
            if (!m_bus.waitForReadyRead(10000))
                return false;
        }
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
        return !m_busAddress.isEmpty();
    }

    QDBusConnection busConnection(const QString &name) { return QDBusConnection::connectToBus(m_busAddress, name); }

    // logind on the private bus: it owns logind's name and sends PrepareForSleep.
    void sendPrepareForSleep(bool sleeping)
    {
        QDBusConnection logind = busConnection(QStringLiteral("logind"));
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        QVERIFY(logind.send(signal));
    }

    bool controlAnswers()
    {
        const ControllerEndpoint endpoint = m_core.service->endpoint();
        const auto [host, port] = ControllerHttp::splitAddress(endpoint.address);
        ControllerHttp::Request request;
        request.host = host;
        request.port = port;
        request.target = QByteArrayLiteral("/version");
        request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + endpoint.secret.toUtf8()});
        request.headTimeoutMs = 1000;
        try {
            return await(ControllerHttp::send(request)).status == 200;
        } catch (...) {
            return false;
        }
    }

    static bool acceptsConnections(int port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        return socket.waitForConnected(1000);
    }

    void connectCoreWithProxy()
    {
        QVERIFY(m_core.renew());
        m_keeper = std::make_unique<SystemProxyKeeper>(
            std::make_unique<LinuxSystemProxy>(), m_core.dataFile(QStringLiteral("system_proxy_saved.json")));
        m_core.systemProxy = m_keeper.get();
        QVERIFY(m_core.buildOnStandin(m_core.inputs(), test::CoreFixture::shrunkTimings()));
        m_binaryPath = await(m_core.binary->resolveRunnableBinaryPath());
        await(m_core.service->connectWithNodes({test::trojanNode(QStringLiteral("A"), m_core.reachablePort())}, false));
        QVERIFY(m_core.service->running());
        await(m_core.service->setSystemProxy());
        QCOMPARE(gsettingsGet(kProxy, QStringLiteral("mode")), QStringLiteral("'manual'"));
        QCOMPARE(gsettingsGet(kHttp, QStringLiteral("port")), QString::number(m_core.service->mixedPort()));
    }

    // The user's own setting before the client's: automatic configuration from a PAC file.
    static void writeUsersSetting()
    {
        QVERIFY(
            gsettingsSet(kProxy, QStringLiteral("autoconfig-url"), QStringLiteral("http://wpad.example/proxy.pac")));
        QVERIFY(gsettingsSet(kHttp, QStringLiteral("host"), QStringLiteral("")));
        QVERIFY(gsettingsSet(kHttp, QStringLiteral("port"), QStringLiteral("0")));
        QVERIFY(gsettingsSet(kProxy, QStringLiteral("mode"), QStringLiteral("auto")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        QVERIFY(startBus());
        // The watch listens to logind's name only, as it does on the system bus.
        QVERIFY(busConnection(QStringLiteral("logind")).registerService(QStringLiteral("org.freedesktop.login1")));
        QVERIFY(m_core.installAssets());
    }

    void cleanup()
    {
        m_core.tearDown();
        m_core.systemProxy = nullptr;
        m_keeper.reset();
    }

    void cleanupTestCase() { test::stopProcess(m_bus); }

    // The core hangs while the machine sleeps and the desktop's setting was reset meanwhile;
    // a few moments after the wake-up the core is back on its ports and the desktop points
    // at it.
    void wakeUpBringsBackAHungCore()
    {
        writeUsersSetting();
        connectCoreWithProxy();
        const int mixedPort = m_core.service->mixedPort();
        const QString controller = m_core.service->controllerAddress();

        ConnectionWatchTimings timings;
        timings.resumeDelayMs = 300;
        timings.controlTimeoutMs = 500;
        int retests = 0;
        ConnectionWatch watch(*m_core.service, *m_keeper, {{}, [&retests] { ++retests; }}, timings);
        QVERIFY(watch.watchSleep(busConnection(QStringLiteral("client"))));
        QSignalSpy suspending(&watch, &ConnectionWatch::suspending);
        QSignalSpy finished(&watch, &ConnectionWatch::checksFinished);

        QList<qint64> times;
        for (int round = 0; round < 3; ++round) {
            sendPrepareForSleep(true);
            QVERIFY(suspending.wait());
            // Nothing is torn down before sleep.
            QVERIFY(m_core.service->running());
            QVERIFY(controlAnswers());
            const int startsBefore = m_core.channel->starts;

            const QList<int> cores = processesOf(m_binaryPath);
            QCOMPARE(cores.size(), 1);
            QCOMPARE(::kill(cores.first(), SIGSTOP), 0);
            QVERIFY(gsettingsSet(kProxy, QStringLiteral("mode"), QStringLiteral("none")));

            QElapsedTimer clock;
            clock.start();
            sendPrepareForSleep(false);
            QVERIFY(finished.wait(20000));
            QVERIFY(controlAnswers());
            QVERIFY(acceptsConnections(mixedPort));
            times << clock.elapsed();

            const QList<QVariant> result = finished.takeFirst();
            QCOMPARE(result.at(0).toString(), QStringLiteral("resume"));
            QCOMPARE(result.at(1).toBool(), true);
            QCOMPARE(result.at(2).toBool(), true);
            QCOMPARE(m_core.channel->starts, startsBefore + 1);
            QCOMPARE(m_core.service->mixedPort(), mixedPort);
            QCOMPARE(m_core.service->controllerAddress(), controller);
            QVERIFY(!processesOf(m_binaryPath).contains(cores.first()));
            QCOMPARE(gsettingsGet(kProxy, QStringLiteral("mode")), QStringLiteral("'manual'"));
            QCOMPARE(gsettingsGet(kHttp, QStringLiteral("host")), QStringLiteral("'127.0.0.1'"));
            QCOMPARE(gsettingsGet(kHttp, QStringLiteral("port")), QString::number(mixedPort));
            QCOMPARE(retests, round + 1);
        }
        std::sort(times.begin(), times.end());
        qInfo("wake-up to a working proxy: %lld / %lld / %lld ms (median %lld ms; resume delay 300 ms, "
              "control time-out 500 ms)",
            times.at(0), times.at(1), times.at(2), times.at(1));

        // The user's own setting is what the end gives back.
        await(m_core.service->clearSystemProxy());
        QCOMPARE(gsettingsGet(kProxy, QStringLiteral("mode")), QStringLiteral("'auto'"));
        QCOMPARE(
            gsettingsGet(kProxy, QStringLiteral("autoconfig-url")), QStringLiteral("'http://wpad.example/proxy.pac'"));
    }

    // A healthy core is left alone after a wake-up: no restart, no write to the desktop.
    void wakeUpLeavesAHealthyCore()
    {
        connectCoreWithProxy();
        ConnectionWatchTimings timings;
        timings.resumeDelayMs = 100;
        ConnectionWatch watch(*m_core.service, *m_keeper, {}, timings);
        QVERIFY(watch.watchSleep(busConnection(QStringLiteral("client"))));
        QSignalSpy finished(&watch, &ConnectionWatch::checksFinished);
        const int starts = m_core.channel->starts;
        sendPrepareForSleep(false);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().at(1).toBool(), false);
        QCOMPARE(finished.first().at(2).toBool(), false);
        QCOMPARE(m_core.channel->starts, starts);
    }

    // A link that goes up and down ten times restarts a frozen core once, after it settled.
    void flappingNetworkRestartsOnce()
    {
        connectCoreWithProxy();
        ConnectionWatchTimings timings;
        timings.networkSettleMs = 2000;
        timings.controlTimeoutMs = 500;
        ConnectionWatch watch(*m_core.service, *m_keeper, {}, timings);
        QSignalSpy finished(&watch, &ConnectionWatch::checksFinished);
        const int starts = m_core.channel->starts;
        const QList<int> cores = processesOf(m_binaryPath);
        QCOMPARE(cores.size(), 1);
        QCOMPARE(::kill(cores.first(), SIGSTOP), 0);
        // The changes come spread out, as a flapping link sends them, well inside the settle time.
        for (int change = 0; change < 10; ++change) {
            watch.networkChanged();
            QTest::qWait(20);
        }
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().at(0).toString(), QStringLiteral("network change"));
        QCOMPARE(finished.first().at(1).toBool(), true);
        // No second round: one set off again by the burst would come a settle time after the
        // first ended, plus its own check and core restart; three settle times cover both.
        QVERIFY(!finished.wait(timings.networkSettleMs * 3));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_core.channel->starts, starts + 1);
        QVERIFY(controlAnswers());
    }

    // The core answers but its TUN device went away with the sleep: the TUN core starts again.
    void missingTunDeviceRestartsTheTunCore()
    {
        QVERIFY(m_core.renew());
        test::ScriptedChannel scripted;
        QVERIFY(m_core.buildOn(scripted, m_core.inputs(), test::CoreFixture::shrunkTimings()));
        await(m_core.service->connectWithNodes({test::trojanNode(QStringLiteral("A"), m_core.reachablePort())}, true));
        AnsweringControl control;
        QVERIFY(control.listen(ControllerHttp::splitAddress(m_core.service->controllerAddress()).second));
        bool devicePresent = false;
        ConnectionWatchTimings timings;
        timings.resumeDelayMs = 50;
        ConnectionWatch watch(*m_core.service, m_core.proxy, {[&devicePresent] { return devicePresent; }, {}}, timings);
        QSignalSpy finished(&watch, &ConnectionWatch::checksFinished);
        watch.systemResumed();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.takeFirst().at(1).toBool(), true);
        QCOMPARE(scripted.starts, 2);
        QCOMPARE(scripted.tunFlags, (QList<bool>{true, true}));

        devicePresent = true;
        watch.systemResumed();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.takeFirst().at(1).toBool(), false);
        QCOMPARE(scripted.starts, 2);
        m_core.tearDown();
    }

    // Another program points the desktop elsewhere while ours is on.
    void proxyGuard_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("keep the system proxy") << true;
        QTest::newRow("report only") << false;
    }
    void proxyGuard()
    {
        QFETCH(bool, keep);
        writeUsersSetting();
        connectCoreWithProxy();
        const QString ourPort = QString::number(m_core.service->mixedPort());
        ProxyGuard guard(
            *m_core.service, *m_keeper, [keep] { return keep; }, ProxyGuardTimings{200});
        QSignalSpy takenOver(&guard, &ProxyGuard::proxyTakenOver);
        QSignalSpy restored(&guard, &ProxyGuard::proxyRestored);
        guard.start();

        QVERIFY(gsettingsSet(kHttp, QStringLiteral("host"), QStringLiteral("10.9.8.7")));
        QVERIFY(gsettingsSet(kHttp, QStringLiteral("port"), QStringLiteral("3128")));
        if (keep) {
            QVERIFY(restored.wait(10000));
            QCOMPARE(restored.first().at(0).toBool(), true);
            QCOMPARE(takenOver.size(), 0);
            QCOMPARE(gsettingsGet(kHttp, QStringLiteral("host")), QStringLiteral("'127.0.0.1'"));
            QCOMPARE(gsettingsGet(kHttp, QStringLiteral("port")), ourPort);
        } else {
            QVERIFY(takenOver.wait(10000));
            QCOMPARE(takenOver.first().at(0).toString(),
                QStringLiteral("Another program changed the system proxy. Restore it to keep your traffic protected."));
            // Told once, and the other program's setting is left alone: five more readings of the
            // setting (one each 200 ms) say nothing again.
            QVERIFY(!takenOver.wait(1000));
            QCOMPARE(takenOver.size(), 1);
            QCOMPARE(gsettingsGet(kHttp, QStringLiteral("host")), QStringLiteral("'10.9.8.7'"));
            guard.restore();
            QVERIFY(restored.wait(10000));
            QCOMPARE(restored.first().at(0).toBool(), false);
            QCOMPARE(gsettingsGet(kHttp, QStringLiteral("host")), QStringLiteral("'127.0.0.1'"));
            QCOMPARE(gsettingsGet(kHttp, QStringLiteral("port")), ourPort);
        }
        // What the keeper gives back at the end is still the user's own setting, neither ours
        // nor the other program's.
        const std::optional<ProxySnapshot> saved = m_keeper->loadSaved();
        QVERIFY(saved);
        QCOMPARE(saved->value(QStringLiteral("org.gnome.system.proxy mode")), QStringLiteral("'auto'"));
        QCOMPARE(saved->value(QStringLiteral("org.gnome.system.proxy.http host")), QStringLiteral("''"));
        guard.stop();
        QTRY_VERIFY(!guard.checking());
        await(m_core.service->clearSystemProxy());
        QCOMPARE(gsettingsGet(kProxy, QStringLiteral("mode")), QStringLiteral("'auto'"));
        QCOMPARE(
            gsettingsGet(kProxy, QStringLiteral("autoconfig-url")), QStringLiteral("'http://wpad.example/proxy.pac'"));
    }

    // The core moving to new ports, with the setting to follow, is no take-over.
    void coreMovingPortsIsNoTakeOver()
    {
        connectCoreWithProxy();
        const int firstPort = m_core.service->mixedPort();
        ProxyGuard guard(
            *m_core.service, *m_keeper, [] { return false; }, ProxyGuardTimings{100});
        QSignalSpy takenOver(&guard, &ProxyGuard::proxyTakenOver);
        guard.start();
        // A reconnect keeps its port while it is free; another program holding it after a stop
        // is what makes the core move.
        await(m_core.service->stop());
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, quint16(firstPort)));
        await(m_core.service->connectWithNodes({test::trojanNode(QStringLiteral("B"), m_core.reachablePort())}, false));
        QVERIFY(m_core.service->mixedPort() != firstPort);
        // Ten readings of the setting (one each 100 ms) find no take-over, here and below.
        QVERIFY(!takenOver.wait(1000));
        await(m_core.service->setSystemProxy());
        QCOMPARE(gsettingsGet(kHttp, QStringLiteral("port")), QString::number(m_core.service->mixedPort()));
        QVERIFY(!takenOver.wait(1000));
        QCOMPARE(takenOver.size(), 0);
        // The keeper is torn down after the test; no reading of the guard's may still use it.
        guard.stop();
        QTRY_VERIFY(!guard.checking());
    }

    void autostartEntryWrittenAndRemoved()
    {
        const Autostart autostart(QStringLiteral("com.corvana.client"), QStringLiteral("Corvana"));
        const QString path = m_home.filePath(QStringLiteral("config/autostart/com.corvana.client.desktop"));
        QCOMPARE(autostart.entryPath(), path);
        QVERIFY(!autostart.isEnabled());

        QVERIFY(autostart.setEnabled(true, QStringLiteral("/opt/Corvana Client/bin/corvana")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        QVERIFY(lines.contains(QStringLiteral("Name=Corvana")));
        QVERIFY(lines.contains(QStringLiteral("Exec=\"/opt/Corvana Client/bin/corvana\" --autostart")));
        QVERIFY(lines.contains(QStringLiteral("X-GNOME-Autostart-enabled=true")));
        QVERIFY(autostart.isEnabled());
        QVERIFY(Autostart::startedBySession({QStringLiteral("corvana"), QStringLiteral("--autostart")}));
        QVERIFY(!Autostart::startedBySession({QStringLiteral("corvana")}));

        // desktop-file-validate is the desktop's own reader of such entries.
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {path});
        QVERIFY(validate.waitForFinished(10000));
        QCOMPARE(validate.exitCode(), 0);

        QVERIFY(autostart.setEnabled(false, QString()));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!autostart.isEnabled());
        // Removing what is not there is no failure.
        QVERIFY(autostart.setEnabled(false, QString()));
    }

    // The settings switches: the autostart entry is the truth of "start at login"; a failing
    // write is told; start hidden is on until switched off; only an autostarted run hides.
    void sessionSwitches()
    {
        const QString executable = QStringLiteral("/usr/bin/corvana");
        SessionSettingsState session(
            m_prefs.prefs(), Autostart(QStringLiteral("corvana-switches"), QStringLiteral("Corvana")), executable);
        QSignalSpy messages(&session, &SessionSettingsState::showMessage);
        const QString entry = m_home.filePath(QStringLiteral("config/autostart/corvana-switches.desktop"));
        QVERIFY(!session.startAtLogin());
        session.setStartAtLogin(true);
        QVERIFY(session.startAtLogin());
        QVERIFY(QFile::exists(entry));
        session.setStartAtLogin(false);
        QVERIFY(!session.startAtLogin());
        QVERIFY(!QFile::exists(entry));

        QVERIFY(session.startHidden());
        QVERIFY(session.startsHidden({QStringLiteral("corvana"), QStringLiteral("--autostart")}));
        QVERIFY(!session.startsHidden({QStringLiteral("corvana")}));
        session.setStartHidden(false);
        QVERIFY(!session.startsHidden({QStringLiteral("corvana"), QStringLiteral("--autostart")}));
        QCOMPARE(m_prefs.prefs().settings().value(QStringLiteral("start_hidden")).toBool(), false);

        QVERIFY(!session.keepSystemProxy());
        session.setKeepSystemProxy(true);
        QCOMPARE(m_prefs.prefs().settings().value(QStringLiteral("keep_system_proxy")).toBool(), true);
        QVERIFY(session.keepSystemProxy());
        QCOMPARE(messages.size(), 0);

        // A folder where the entry's file should be: the switch stays off and the user hears why.
        QVERIFY(QDir().mkpath(entry));
        session.setStartAtLogin(true);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(1).toString(), QStringLiteral("Could not change the start-at-login setting"));
        QVERIFY(QDir(entry).removeRecursively());
        QVERIFY(!session.startAtLogin());
    }

    // Each notice reaches the desktop's notification service once, however often the
    // subscription is refreshed; nothing while the window is shown.
    void hiddenNoticesReachTheDesktopOnce()
    {
        QDBusConnection service = busConnection(QStringLiteral("notifications"));
        FakeNotifications fake;
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(service.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), &fake, QDBusConnection::ExportScriptableSlots));

        QSettings settings(m_home.filePath(QStringLiteral("notices.ini")), QSettings::IniFormat);
        bool hidden = false;
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600); // 2026-01-01 00:00 UTC
        QDBusConnection client = busConnection(QStringLiteral("client"));
        HiddenNotices notices({[&hidden] { return hidden; },
                                  [client](const QString &title, const QString &body) {
                                      return notifyOverBus(client, QStringLiteral("Corvana"), title, body);
                                  },
                                  [now] { return now; }},
            settings);
        QSignalSpy shown(&notices, &HiddenNotices::noticeShown);

        // Two days left, 4 GiB of 100 GiB left.
        const json::Value record
            = json::parse(std::string_view(R"({"plan_id": 1, "expired_at": 1767398400, "u": 50465865728,
            "d": 52613349376, "transfer_enable": 107374182400, "token": "t", "plan": {"id": 1, "name": "P"}})"));
        const SubscribeData data = SubscribeData::fromJson(record);

        notices.subscriptionUpdated(data);
        notices.coreFailed(QStringLiteral("core lost"));
        QCOMPARE(shown.size(), 0);

        hidden = true;
        for (int refresh = 0; refresh < 3; ++refresh)
            notices.subscriptionUpdated(data);
        notices.coreFailed(QStringLiteral("core lost"));
        notices.coreFailed(QStringLiteral("core lost"));
        QTRY_COMPARE(fake.summaries.size(), 3);
        QCOMPARE(fake.summaries,
            (QStringList{QStringLiteral("Your plan ends soon"), QStringLiteral("Traffic is running out"),
                QStringLiteral("The connection stopped")}));
        QCOMPARE(fake.bodies.at(0), QStringLiteral("Your plan ends in 2 days. Renew it to stay connected."));
        QCOMPARE(fake.bodies.at(1), QStringLiteral("Only 4.00 GB of traffic is left in this period."));
        QCOMPARE(fake.bodies.at(2), QStringLiteral("core lost"));

        // Remembered across runs; a new failure after a recovery is news again.
        HiddenNotices again({[] { return true; },
                                [client](const QString &title, const QString &body) {
                                    return notifyOverBus(client, QStringLiteral("Corvana"), title, body);
                                },
                                [now] { return now; }},
            settings);
        QSignalSpy shownAgain(&again, &HiddenNotices::noticeShown);
        again.subscriptionUpdated(data);
        QCOMPARE(shownAgain.size(), 0);
        notices.coreRunningAgain();
        notices.coreFailed(QStringLiteral("core lost again"));
        QTRY_COMPARE(fake.summaries.size(), 4);
        QCOMPARE(fake.bodies.at(3), QStringLiteral("core lost again"));
        service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }
};

QTEST_GUILESS_MAIN(TestRecoveryDrills)
#include "tst_recovery_drills.moc"
