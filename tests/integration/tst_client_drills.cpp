// Process-level drills of the client: the real start-up (corvana-drill-client runs
// corvana::runClient) signs in on the mock panel, starts the stand-in core and points the GNOME
// proxy setting (gsettings with its keyfile backend, in a temporary home) at it; then the
// process is signalled or killed as a desktop session, a terminal or a crash would.

#include "support/panel_requests.h"
#include "support/process_teardown.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvana;
using corvana::test::MockPanelProcess;

namespace {

constexpr int kStartTimeoutMs = 90000;
constexpr int kExitTimeoutMs = 30000;

// The user's own setting before the client ever ran: a PAC file, which a restore must give back
// verbatim, not as "no proxy".
const QString kUserMode = QStringLiteral("'auto'");
const QString kUserPac = QStringLiteral("'http://wpad.example.test/proxy.pac'");

QString withoutColours(QString text)
{
    static const QRegularExpression ansi(QStringLiteral("\\x1B\\[[0-9;]*m"));
    return text.remove(ansi);
}

// Whether pid is a process that still runs (a zombie has ended).
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

// Whether the process discards `signal` (its "SigIgn" mask in /proc).
bool ignoresSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:")) {
            bool ok = false;
            const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask >> (signal - 1) & 1U) != 0;
        }
    }
    return false;
}

// Processes whose executable is the file at path.
QList<qint64> processesOf(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    QList<qint64> pids;
    if (target.isEmpty())
        return pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid && QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).symLinkTarget() == target
            && isRunning(pid))
            pids << pid;
    }
    return pids;
}

// One user account on a desktop of its own: home, XDG folders, a GNOME proxy setting kept in a
// keyfile, and no keychain service (the session token then lives in the preference file).
class DrillHome
{
public:
    DrillHome()
    {
        for (const char *dir : {"home", "config", "data", "cache", "state", "run", "tmp"})
            QDir(m_root.path()).mkpath(QString::fromLatin1(dir));
        QFile::setPermissions(
            path(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    [[nodiscard]] bool isValid() const { return m_root.isValid(); }
    [[nodiscard]] QString path(const QString &name) const { return m_root.filePath(name); }
    // Where the client keeps the core it runs (the application data folder).
    [[nodiscard]] QString corePath() const { return path(QStringLiteral("data/Corvana/Corvana/core")); }
    [[nodiscard]] QString savedProxyFile() const
    {
        return path(QStringLiteral("data/Corvana/Corvana/system_proxy_saved.json"));
    }

    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys()) {
            if (name.startsWith(QLatin1String("CORVANA_STANDIN_")) || name.startsWith(QLatin1String("XDG_")))
                env.remove(name);
        }
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        env.insert(
            QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + path(QStringLiteral("no-bus")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return env;
    }

    // gsettings as the client's desktop sees it; the printed value, or no value on failure.
    std::optional<QString> gsettings(const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral("gsettings"), arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            qWarning("gsettings %s: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                qPrintable(
                    process.errorString() + QLatin1Char(' ') + QString::fromUtf8(process.readAllStandardError())));
            return std::nullopt;
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    QString proxyValue(const QString &schema, const QString &key) const
    {
        return gsettings({QStringLiteral("get"), schema, key}).value_or(QStringLiteral("(unreadable)"));
    }
    bool setProxyValue(const QString &schema, const QString &key, const QString &value) const
    {
        return gsettings({QStringLiteral("set"), schema, key, value}).has_value();
    }

    void plantToken(const QString &token) const
    {
        QSettings prefs(path(QStringLiteral("config/Corvana/Corvana/preferences.ini")), QSettings::IniFormat);
        prefs.setValue(QStringLiteral("auth_token"), token);
        prefs.sync();
    }

private:
    QTemporaryDir m_root;
};

// One run of the client, its log read line by line from standard output.
class DrillClient
{
public:
    // systemProxy: switch the proxy on once the core runs, as the home tab's switch does.
    DrillClient(const DrillHome &home, const QString &panel, bool systemProxy, const QStringList &extraEnvironment = {},
        const QStringList &arguments = {})
    {
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("CORVANA_DRILL_PANEL"), panel);
        if (systemProxy)
            env.insert(QStringLiteral("CORVANA_DRILL_SYSTEM_PROXY"), QStringLiteral("1"));
        for (const QString &assignment : extraEnvironment)
            env.insert(assignment.section(QLatin1Char('='), 0, 0), assignment.section(QLatin1Char('='), 1));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(home.path(QStringLiteral("home")));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // A process group of its own, as a job started from a terminal has: the client and its
        // core, and nothing of the test.
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(QStringLiteral(CORVANA_DRILL_CLIENT), arguments);
    }
    ~DrillClient() { test::stopProcess(m_process); }

    QProcess &process() { return m_process; }

    // The first line from `from` on that contains text; -1 when none came in time.
    qsizetype waitForLine(const QString &text, int timeoutMs = kStartTimeoutMs, qsizetype from = 0)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            readLines();
            for (qsizetype i = from; i < m_lines.size(); ++i) {
                if (m_lines.at(i).contains(text))
                    return i;
            }
            if (clock.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return -1;
            m_process.waitForReadyRead(200);
        }
    }

    // Runs to its end: true when it exited by itself within the limit.
    bool waitForExit(int timeoutMs = kExitTimeoutMs)
    {
        const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
        readLines();
        return ended;
    }

    [[nodiscard]] qsizetype count(const QString &text, qsizetype from = 0) const
    {
        qsizetype n = 0;
        for (qsizetype i = from; i < m_lines.size(); ++i)
            n += m_lines.at(i).contains(text) ? 1 : 0;
        return n;
    }
    [[nodiscard]] const QStringList &lines() const { return m_lines; }
    [[nodiscard]] QString log() const { return m_lines.join(QLatin1Char('\n')); }

private:
    void readLines()
    {
        m_pending += m_process.readAll();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines << withoutColours(QString::fromUtf8(m_pending.left(end)));
            m_pending.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

const QString kHttpSchema = QStringLiteral("org.gnome.system.proxy.http");
const QString kProxySchema = QStringLiteral("org.gnome.system.proxy");
const QString kProxySet = QStringLiteral("[SystemProxy] set to 127.0.0.1:");
const QString kExitRequested = QStringLiteral("[Startup] exit requested; cleaning up");
const QString kExitDone = QStringLiteral("[Startup] clean-up done; exiting");
const QString kStopCalled = QStringLiteral("[SingboxService] stop called");
const QString kProxyRestored = QStringLiteral("restored the user's proxy setting");

} // namespace

class TestClientDrills : public QObject
{
    Q_OBJECT

private:
    MockPanelProcess m_panel;
    QString m_token;
    std::unique_ptr<DrillHome> m_home;

    // Starts a client and waits until its core runs and the proxy points at it; the port.
    int startConnected(DrillClient &client)
    {
        const qsizetype set = client.waitForLine(kProxySet);
        if (set < 0)
            return 0;
        const QString line = client.lines().at(set);
        return line.mid(line.indexOf(kProxySet) + kProxySet.size()).trimmed().toInt();
    }

    // The proxy setting points at the core's port, the core runs from the data folder.
    void verifyConnected(int port)
    {
        QCOMPARE(m_home->proxyValue(kProxySchema, QStringLiteral("mode")), QStringLiteral("'manual'"));
        QCOMPARE(m_home->proxyValue(kHttpSchema, QStringLiteral("host")), QStringLiteral("'127.0.0.1'"));
        QCOMPARE(m_home->proxyValue(kHttpSchema, QStringLiteral("port")), QString::number(port));
        QCOMPARE(processesOf(m_home->corePath()).size(), 1);
    }

    void verifyUserSettingBack()
    {
        QCOMPARE(m_home->proxyValue(kProxySchema, QStringLiteral("mode")), kUserMode);
        QCOMPARE(m_home->proxyValue(kProxySchema, QStringLiteral("autoconfig-url")), kUserPac);
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
            QSKIP("gsettings (libglib2.0-bin) is not installed");
        // Cores a killed client leaves behind become children of this process, so their end
        // can be seen and they are reaped.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // The nodes point at this machine: the core's own dials stay on loopback.
        QVERIFY(m_panel.start({QStringLiteral("--node-host"), QStringLiteral("127.0.0.1")}));
        m_token = test::signIn(m_panel, QStringLiteral("demo@corvana.test"), QStringLiteral("demo12345")).authData;
        QVERIFY(!m_token.isEmpty());
    }

    void init()
    {
        m_home = std::make_unique<DrillHome>();
        QVERIFY(m_home->isValid());
        QVERIFY(m_home->setProxyValue(kProxySchema, QStringLiteral("autoconfig-url"), kUserPac));
        QVERIFY(m_home->setProxyValue(kProxySchema, QStringLiteral("mode"), kUserMode));
        m_home->plantToken(m_token);
    }

    void cleanup()
    {
        if (!m_home)
            return;
        // Whatever a failed drill left running of this home's core.
        for (const qint64 pid : processesOf(m_home->corePath())) {
            ::kill(pid_t(pid), SIGKILL);
            ::waitpid(pid_t(pid), nullptr, 0);
        }
        m_home.reset();
    }

    void exitRequestCleansUpOnce_data()
    {
        QTest::addColumn<QList<int>>("exitSignals");
        // To the client alone, or to its whole process group, core included.
        QTest::addColumn<bool>("wholeGroup");
        QTest::addRow("SIGTERM") << QList<int>{SIGTERM} << false;
        QTest::addRow("SIGINT") << QList<int>{SIGINT} << false;
        // A desktop that ends the session and a user pressing Ctrl+C in the same moment.
        QTest::addRow("SIGTERM then SIGINT at once") << QList<int>{SIGTERM, SIGINT} << false;
        // Ctrl+C in the terminal the client was started from: the signal reaches the whole
        // group, which must not hold the core, or it would end before the proxy is given back.
        QTest::addRow("SIGINT to the process group") << QList<int>{SIGINT} << true;
    }

    void exitRequestCleansUpOnce()
    {
        QFETCH(QList<int>, exitSignals);
        QFETCH(bool, wholeGroup);
        DrillClient client(*m_home, m_panel.base(), true);
        const int port = startConnected(client);
        QVERIFY2(port > 0, qPrintable(client.log()));
        verifyConnected(port);
        if (QTest::currentTestFailed())
            return;
        const QList<qint64> cores = processesOf(m_home->corePath());

        const qsizetype before = client.lines().size();
        const pid_t target = pid_t(client.process().processId());
        QCOMPARE(cores.size(), 1);
        QVERIFY(::getpgid(pid_t(cores.constFirst())) != ::getpgid(target));
        for (const int sig : exitSignals)
            QCOMPARE(::kill(wholeGroup ? -target : target, sig), 0);
        QVERIFY2(client.waitForExit(), qPrintable(client.log()));

        QCOMPARE(client.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.process().exitCode(), 0);
        QCOMPARE(client.count(kExitRequested, before), 1);
        QCOMPARE(client.count(kExitDone, before), 1);
        QCOMPARE(client.count(kStopCalled, before), 1);
        QCOMPARE(client.count(kProxyRestored, before), 1);
        // A core that ended with the client is not started again while the client ends.
        QCOMPARE(client.count(QStringLiteral("core exited unexpectedly"), before), 0);
        QCOMPARE(client.count(QStringLiteral("startWithConfig called"), before), 0);
        // The proxy is given back before the core it pointed at goes away.
        QVERIFY(client.waitForLine(kProxyRestored, 0, before) < client.waitForLine(kStopCalled, 0, before));
        verifyUserSettingBack();
        QVERIFY(!QFile::exists(m_home->savedProxyFile()));
        QVERIFY(!isRunning(cores.constFirst()));
        QCOMPARE(processesOf(m_home->corePath()), QList<qint64>{});
    }

    // A client killed outright cleans nothing up: its proxy setting stays, and a core that does
    // not end on the hang-up signal stays too. The next start puts both right before it talks
    // to the panel or starts a core of its own.
    void nextStartClearsWhatAKilledClientLeft()
    {
        qint64 leftOver = 0;
        int port = 0;
        {
            DrillClient killed(*m_home, m_panel.base(), true, {QStringLiteral("CORVANA_STANDIN_IGNORE_TERM=1")});
            port = startConnected(killed);
            QVERIFY2(port > 0, qPrintable(killed.log()));
            verifyConnected(port);
            if (QTest::currentTestFailed())
                return;
            leftOver = processesOf(m_home->corePath()).constFirst();
            killed.process().kill();
            QVERIFY(killed.waitForExit());
            QCOMPARE(killed.process().exitStatus(), QProcess::CrashExit);
            QCOMPARE(killed.count(kExitRequested), 0);
        }
        // Left behind: the core and the setting that points at it. The death signal the core
        // gets with its parent is SIGTERM, which this one discards: nothing can end it now.
        QVERIFY(ignoresSignal(leftOver, SIGTERM));
        QVERIFY(isRunning(leftOver));
        QCOMPARE(m_home->proxyValue(kProxySchema, QStringLiteral("mode")), QStringLiteral("'manual'"));
        QCOMPARE(m_home->proxyValue(kHttpSchema, QStringLiteral("port")), QString::number(port));
        QVERIFY(QFile::exists(m_home->savedProxyFile()));

        DrillClient next(*m_home, m_panel.base(), false);
        const qsizetype killedAt = next.waitForLine(QStringLiteral("killed orphaned PID %1").arg(leftOver));
        QVERIFY2(killedAt >= 0, qPrintable(next.log()));
        const qsizetype restoredAt = next.waitForLine(kProxyRestored);
        QVERIFY2(restoredAt >= 0, qPrintable(next.log()));
        const qsizetype panelAt = next.waitForLine(QStringLiteral("active API: "));
        QVERIFY2(panelAt >= 0, qPrintable(next.log()));
        QVERIFY(killedAt < panelAt);
        QVERIFY(restoredAt < panelAt);
        QTRY_VERIFY(!isRunning(leftOver));
        ::waitpid(pid_t(leftOver), nullptr, WNOHANG);
        verifyUserSettingBack();
        QVERIFY(!QFile::exists(m_home->savedProxyFile()));

        // The new run signs in and starts its own core, after the clean-up; its exit leaves
        // the user's setting, which is not ours, as it is.
        const qsizetype startedAt = next.waitForLine(QStringLiteral("[SingboxService] isRunning=true"));
        QVERIFY2(startedAt > panelAt, qPrintable(next.log()));
        QCOMPARE(processesOf(m_home->corePath()).size(), 1);
        const qsizetype before = next.lines().size();
        QCOMPARE(::kill(pid_t(next.process().processId()), SIGTERM), 0);
        QVERIFY2(next.waitForExit(), qPrintable(next.log()));
        QCOMPARE(next.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.process().exitCode(), 0);
        QCOMPARE(next.count(kExitDone, before), 1);
        QCOMPARE(next.count(kProxyRestored, before), 0);
        verifyUserSettingBack();
        QCOMPARE(processesOf(m_home->corePath()), QList<qint64>{});
    }

    // Started by its autostart entry, the client signs in and connects as the home tab does,
    // without waiting for a window to draw; with no tray on this desktop it shows the window
    // after all, so it can be found.
    void startedWithTheSessionConnects()
    {
        DrillClient client(*m_home, m_panel.base(), false, {}, {QStringLiteral("--autostart")});
        QVERIFY2(
            client.waitForLine(QStringLiteral("[Startup] started with the session; the window stays in the tray")) >= 0,
            qPrintable(client.log()));
        QVERIFY2(client.waitForLine(QStringLiteral("[SingboxService] isRunning=true")) >= 0, qPrintable(client.log()));
        QTRY_COMPARE_WITH_TIMEOUT(processesOf(m_home->corePath()).size(), 1, 10000);
        QCOMPARE(client.count(QStringLiteral("[Startup] first frame drawn")), 0);
        ::kill(pid_t(client.process().processId()), SIGTERM);
        QVERIFY2(client.waitForExit(), qPrintable(client.log()));
        QTRY_COMPARE(processesOf(m_home->corePath()), QList<qint64>{});
    }
};

QTEST_GUILESS_MAIN(TestClientDrills)
#include "tst_client_drills.moc"
