// The Linux system-proxy backend: which desktop setting it writes, with which commands, and
// what a failure looks like; and the keeper that gives the user's own setting back. Commands
// go to a small stand-in for the desktop's settings store instead of being run, so the
// developer's own desktop is never touched.

#include "platform/linux/system_proxy_linux.h"
#include "platform/system_proxy_keeper.h"
#include "platform/windows/proxy_server_text.h"
#include "support/file_size_limit.h"
#include "support/local_http_server.h"

#include <QCoro/QCoroTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvana;

namespace {

using Store = QMap<QString, QString>;

// Records every command and answers like the desktop tools would: gsettings and
// kreadconfig read from, gsettings and kwriteconfig write to the two stores below.
struct Recorder
{
    // One list for each command, the program's full path first and then its arguments, in the
    // order they were started. Failing commands are recorded too.
    QList<QStringList> commands;
    // Any value but 0 makes every command fail without touching the stores.
    int exitCode = 0;
    // The tools that can be found; looking up any other name gives an empty path.
    QStringList installed;
    Store gnome; // "schema key" → value as gsettings prints it
    Store kde; // kioslaverc [Proxy Settings] key → value
    bool unreadable = false; // gsettings get fails, as with a broken session bus
    // Every command answers on a later turn of the event loop, as a real child process does,
    // so that operations started together interleave.
    bool answersLater = false;

    // Plays a command that succeeds. Reads are answered from the stores, writes change them, and
    // the line feed that a real tool prints is added to what is read.
    CommandResult answer(const QString &program, const QStringList &arguments)
    {
        // Commands come with a full path, so "/usr/bin/gsettings" is cut to "gsettings".
        const QString tool = program.section(QLatin1Char('/'), -1);
        const qsizetype keyAt = arguments.indexOf(QStringLiteral("--key"));
        if (tool == QLatin1String("gsettings") && arguments.size() >= 3) {
            // Schema and key joined by a space, the form of the k... constants, such as
            // "org.gnome.system.proxy mode".
            const QString key = arguments[1] + QLatin1Char(' ') + arguments[2];
            if (arguments[0] == QLatin1String("get"))
                return unreadable ? CommandResult{1, {}} : CommandResult{0, gnome.value(key) + QLatin1Char('\n')};
            // The value is stored just as it was passed. After a set, mode therefore reads manual
            // without quotes, while the prepared stores hold it in quotes as gsettings prints it.
            if (arguments[0] == QLatin1String("set") && arguments.size() == 4)
                gnome[key] = arguments[3];
        } else if (tool.startsWith(QLatin1String("kreadconfig")) && keyAt >= 0) {
            // A key that is not in the store prints the text after --default, or an empty line
            // when no default was given.
            const qsizetype defaultAt = arguments.indexOf(QStringLiteral("--default"));
            const QString fallback = defaultAt >= 0 ? arguments.value(defaultAt + 1) : QString();
            return {0, kde.value(arguments.value(keyAt + 1), fallback) + QLatin1Char('\n')};
        } else if (tool.startsWith(QLatin1String("kwriteconfig")) && keyAt >= 0) {
            // The value is expected right after the key's name, as in the commands that kwrite()
            // builds.
            kde[arguments.value(keyAt + 1)] = arguments.value(keyAt + 2);
        }
        // Writes end here, as do tools without a store, such as dbus-send: success with no output.
        return {0, {}};
    }

    // Gives the backend the desktop's name, a way to find programs and a way to run them. The two
    // functions point back to this recorder, so it has to outlive the backend; the tests declare
    // it first for that reason.
    LinuxSystemProxy::Environment environment(const QString &desktop)
    {
        return {desktop,
            [this](const QString &name) {
                return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
            },
            [this](QString program, QStringList arguments) -> QCoro::Task<CommandResult> {
                // Recorded before the first possible suspension, so the list shows the order in
                // which commands were started, not the order in which they finished.
                commands << (QStringList{program} + arguments);
                // Even a sleep of zero goes through the event loop, which lets another operation
                // run in between. Program and arguments are taken by value because they are needed
                // again after it.
                if (answersLater)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                if (exitCode != 0)
                    co_return CommandResult{exitCode, {}};
                co_return answer(program, arguments);
            }};
    }

    [[nodiscard]] qsizetype countOf(const QString &program) const
    {
        // The slash in front makes the whole file name count, so a tool whose name merely ends the
        // same is not included.
        return std::count_if(commands.begin(), commands.end(),
            [&](const QStringList &command) { return command.value(0).endsWith(QLatin1Char('/') + program); });
    }
};

// The settings a GNOME test looks at, named as in the recorder's store: schema, space, key.
const QString kMode = QStringLiteral("org.gnome.system.proxy mode");
const QString kPacUrl = QStringLiteral("org.gnome.system.proxy autoconfig-url");
const QString kIgnoreHosts = QStringLiteral("org.gnome.system.proxy ignore-hosts");
const QString kHttpHost = QStringLiteral("org.gnome.system.proxy.http host");
const QString kHttpPort = QStringLiteral("org.gnome.system.proxy.http port");
const QString kHttpsHost = QStringLiteral("org.gnome.system.proxy.https host");
const QString kHttpsPort = QStringLiteral("org.gnome.system.proxy.https port");

// A corporate desktop: proxy found through a PAC file, nothing set by hand.
Store gnomePacUser()
{
    // Texts carry the single quotes that gsettings prints and numbers have none. Host and port are
    // present but empty, so a restore has to bring back those values as well.
    return {{kMode, QStringLiteral("'auto'")}, {kPacUrl, QStringLiteral("'http://wpad.corp.example/proxy.pac'")},
        {kIgnoreHosts, QStringLiteral("['localhost', '127.0.0.0/8', '::1', '*.corp.example']")},
        {kHttpHost, QStringLiteral("''")}, {kHttpPort, QStringLiteral("0")}, {kHttpsHost, QStringLiteral("''")},
        {kHttpsPort, QStringLiteral("0")}};
}

// Starts from the PAC user, so the list of ignored hosts is the same, and turns to a proxy set by
// hand for both http and https. The host gets its quotes here; the port is a number and stays
// bare.
Store gnomeManual(const QString &host, const QString &port)
{
    Store store = gnomePacUser();
    store[kMode] = QStringLiteral("'manual'");
    store[kPacUrl] = QStringLiteral("''");
    store[kHttpHost] = QLatin1Char('\'') + host + QLatin1Char('\'');
    store[kHttpPort] = port;
    store[kHttpsHost] = QLatin1Char('\'') + host + QLatin1Char('\'');
    store[kHttpsPort] = port;
    return store;
}

// The command expected for one write. The value has no quotes of its own, as it is one argument
// and no shell is involved.
QStringList gsettings(const QString &schema, const QString &key, const QString &value)
{
    return {QStringLiteral("/usr/bin/gsettings"), QStringLiteral("set"), schema, key, value};
}

// The command expected for one KDE write. The group's name has a space in it but is a single
// argument.
QStringList kwrite(const QString &writer, const QString &key, const QString &value)
{
    return {QStringLiteral("/usr/bin/") + writer, QStringLiteral("--file"), QStringLiteral("kioslaverc"),
        QStringLiteral("--group"), QStringLiteral("Proxy Settings"), QStringLiteral("--key"), key, value};
}

} // namespace

class TestSystemProxy : public QObject
{
    Q_OBJECT

private slots:
    void desktopDetection_data()
    {
        QTest::addColumn<QString>("currentDesktop");
        QTest::addColumn<int>("desktop");
        QTest::newRow("gnome") << QStringLiteral("GNOME") << int(LinuxSystemProxy::Desktop::Gnome);
        // The variable may hold several names separated by colons; here the second one decides.
        QTest::newRow("ubuntu") << QStringLiteral("ubuntu:GNOME") << int(LinuxSystemProxy::Desktop::Gnome);
        QTest::newRow("cinnamon") << QStringLiteral("X-Cinnamon") << int(LinuxSystemProxy::Desktop::Gnome);
        QTest::newRow("kde") << QStringLiteral("KDE") << int(LinuxSystemProxy::Desktop::Kde);
        // Upper and lower case make no difference.
        QTest::newRow("lower case") << QStringLiteral("kde") << int(LinuxSystemProxy::Desktop::Kde);
        QTest::newRow("xfce") << QStringLiteral("XFCE") << int(LinuxSystemProxy::Desktop::Unsupported);
        // Without the variable there is no desktop to write to, which is not an error at this
        // point.
        QTest::newRow("unset") << QString() << int(LinuxSystemProxy::Desktop::Unsupported);
    }
    void desktopDetection()
    {
        QFETCH(QString, currentDesktop);
        QFETCH(int, desktop);
        QCOMPARE(int(LinuxSystemProxy::desktopOf(currentDesktop)), desktop);
    }

    void gnomeSetAndClear()
    {
        Recorder recorder;
        recorder.installed = {QStringLiteral("gsettings")};
        LinuxSystemProxy proxy(recorder.environment(QStringLiteral("ubuntu:GNOME")));
        test::await(proxy.set(QStringLiteral("127.0.0.1"), 12452));
        const QString http = QStringLiteral("org.gnome.system.proxy.http");
        const QString https = QStringLiteral("org.gnome.system.proxy.https");
        // The order is part of the check: hosts and ports come first and the mode last, so
        // applications are not sent to a half-written proxy.
        const QList<QStringList> expected{
            gsettings(http, QStringLiteral("host"), QStringLiteral("127.0.0.1")),
            gsettings(http, QStringLiteral("port"), QStringLiteral("12452")),
            gsettings(https, QStringLiteral("host"), QStringLiteral("127.0.0.1")),
            gsettings(https, QStringLiteral("port"), QStringLiteral("12452")),
            gsettings(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"), QStringLiteral("manual")),
        };
        QCOMPARE(recorder.commands, expected);

        // Forgets the commands of the set, so the next comparison sees those of the clear alone.
        recorder.commands.clear();
        test::await(proxy.clear());
        // The backend's own clear only switches the mode off; host and port stay written. Bringing
        // back the user's values is the keeper's part.
        QCOMPARE(recorder.commands,
            QList<QStringList>{
                gsettings(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"), QStringLiteral("none"))});
    }

    // Plasma 6 ships kwriteconfig6; the older writer is only used where it is the one present.
    void kdeSetAndClear_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("writer");
        // Both writers are present and the older one is listed first, so the newer one wins by
        // preference and not by position.
        QTest::newRow("plasma 6") << QStringList{QStringLiteral("kwriteconfig5"), QStringLiteral("kwriteconfig6")}
                                  << QStringLiteral("kwriteconfig6");
        QTest::newRow("plasma 5") << QStringList{QStringLiteral("kwriteconfig5")} << QStringLiteral("kwriteconfig5");
    }
    void kdeSetAndClear()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, writer);
        Recorder recorder;
        recorder.installed = installed;
        LinuxSystemProxy proxy(recorder.environment(QStringLiteral("KDE")));
        test::await(proxy.set(QStringLiteral("127.0.0.1"), 7890));
        // KDE takes address and port as one text with a space between them. ProxyType 1 means a
        // proxy set by hand and is written last, as the mode is on GNOME. Without dbus-send
        // installed, no notice follows.
        const QList<QStringList> expected{
            kwrite(writer, QStringLiteral("httpProxy"), QStringLiteral("http://127.0.0.1 7890")),
            kwrite(writer, QStringLiteral("httpsProxy"), QStringLiteral("http://127.0.0.1 7890")),
            kwrite(writer, QStringLiteral("ProxyType"), QStringLiteral("1")),
        };
        QCOMPARE(recorder.commands, expected);
        recorder.commands.clear();
        test::await(proxy.clear());
        QCOMPARE(
            recorder.commands, QList<QStringList>{kwrite(writer, QStringLiteral("ProxyType"), QStringLiteral("0"))});
    }

    // Without a desktop setting to write, setting fails with a text for the user and clearing
    // stays quiet: it runs on every stop and exit.
    void unsupportedDesktop_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("installed");
        // The tool is there, but the desktop would not follow what it writes, so it must not be
        // used.
        QTest::newRow("xfce") << QStringLiteral("XFCE") << QStringList{QStringLiteral("gsettings")};
        QTest::newRow("gnome without gsettings") << QStringLiteral("GNOME") << QStringList{};
        // gsettings does not stand in for the missing KDE writer.
        QTest::newRow("kde without writer") << QStringLiteral("KDE") << QStringList{QStringLiteral("gsettings")};
    }
    void unsupportedDesktop()
    {
        QFETCH(QString, desktop);
        QFETCH(QStringList, installed);
        Recorder recorder;
        recorder.installed = installed;
        LinuxSystemProxy proxy(recorder.environment(desktop));
        try {
            // The error comes out of the await. If none comes, the next line ends the test as
            // failed.
            test::await(proxy.set(QStringLiteral("127.0.0.1"), 12450));
            QFAIL("setting the proxy must fail");
        } catch (const SystemProxyError &error) {
            QVERIFY(!QString::fromUtf8(error.what()).isEmpty());
        }
        // An error thrown here would fail the test, so this checks that clearing stays quiet.
        test::await(proxy.clear());
        // Covers both calls: neither the failed set nor the clear started a command.
        QVERIFY(recorder.commands.isEmpty());
    }

    void failingCommandIsReported()
    {
        Recorder recorder;
        recorder.installed = {QStringLiteral("gsettings")};
        // The tool is found but each of its commands fails, unlike the cases where it is missing.
        recorder.exitCode = 1;
        LinuxSystemProxy proxy(recorder.environment(QStringLiteral("GNOME")));
        QVERIFY_THROWS_EXCEPTION(SystemProxyError, test::await(proxy.set(QStringLiteral("127.0.0.1"), 12450)));
        // The first failure stops the sequence: the mode is never switched to manual.
        QCOMPARE(recorder.commands.size(), 1);
        // Every command still fails here, and yet clearing must not throw.
        test::await(proxy.clear());
    }

    void processRunnerReportsExitCodes()
    {
        const CommandRunner run = processRunner();
        QCOMPARE(
            test::await(run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")})).exitCode, 3);
        QCOMPARE(
            test::await(run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("true")})).exitCode, 0);
        // A program that cannot be started reports -1 as its exit code and throws nothing.
        QCOMPARE(test::await(run(QStringLiteral("/nonexistent/program"), {})).exitCode, -1);
        const CommandResult printed
            = test::await(run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo \"'auto'\"")}));
        // The output comes back untouched, with its quotes and line feed; whoever reads a setting
        // has to deal with both.
        QCOMPARE(printed.output, QStringLiteral("'auto'\n"));
    }

    // The user's own setting (PAC, a proxy of their own, none at all) comes back exactly as it
    // was once ours is cleared, and the memory of it is gone.
    void userSettingSurvivesSetAndClear_data()
    {
        QTest::addColumn<Store>("user");
        QTest::newRow("pac") << gnomePacUser();
        QTest::newRow("own proxy") << gnomeManual(QStringLiteral("10.0.0.5"), QStringLiteral("3128"));
        // The PAC address stays in the store although the mode is off. It has to come back too, or
        // a later switch to automatic would find nothing.
        Store none = gnomePacUser();
        none[kMode] = QStringLiteral("'none'");
        QTest::newRow("none") << none;
    }
    void userSettingSurvivesSetAndClear()
    {
        QFETCH(Store, user);
        QTemporaryDir dir;
        Recorder recorder;
        recorder.installed = {QStringLiteral("gsettings")};
        recorder.gnome = user;
        // The keeper owns the backend and writes the user's setting to the given file, which does
        // not exist yet.
        SystemProxyKeeper keeper(std::make_unique<LinuxSystemProxy>(recorder.environment(QStringLiteral("GNOME"))),
            dir.filePath(QStringLiteral("saved.json")));

        test::await(keeper.set(QStringLiteral("127.0.0.1"), 12452));
        // Without quotes, as this is the text our own command passed and not what gsettings would
        // print.
        QCOMPARE(recorder.gnome.value(kMode), QStringLiteral("manual"));
        QCOMPARE(recorder.gnome.value(kHttpPort), QStringLiteral("12452"));
        QVERIFY(QFile::exists(keeper.savedFile()));
        // A restart on another port changes nothing about what the user had.
        test::await(keeper.set(QStringLiteral("127.0.0.1"), 12453));

        test::await(keeper.clear());
        // Compares the whole store with its quotes, so each value has to be written back exactly
        // as it was read.
        QCOMPARE(recorder.gnome, user);
        QVERIFY(!QFile::exists(keeper.savedFile()));
        // Nothing of ours is left: a second clear writes nothing.
        const qsizetype before = recorder.commands.size();
        test::await(keeper.clear());
        // Looks only at the commands added by the second clear: it may read the setting to see
        // whose it is, but must not write.
        for (qsizetype i = before; i < recorder.commands.size(); ++i)
            QCOMPARE(recorder.commands[i].value(1), QStringLiteral("get"));
    }

    // A disk too full for the copy of the user's setting: the desktop keeps the user's setting
    // and the switch reports why; with the copy stored, losing the file later loses nothing.
    void userSettingKeptWhenItsCopyCannotBeStored()
    {
        QTemporaryDir dir;
        Recorder recorder;
        recorder.installed = {QStringLiteral("gsettings")};
        recorder.gnome = gnomePacUser();
        SystemProxyKeeper keeper(std::make_unique<LinuxSystemProxy>(recorder.environment(QStringLiteral("GNOME"))),
            dir.filePath(QStringLiteral("saved.json")));
        {
            // Sixteen bytes are too few for the copy. The limit belongs to this block, so that the
            // second attempt below can store its file.
            const test::FileSizeLimit full(16);
            QVERIFY(full.active());
            QString key;
            // If nothing is thrown the key stays empty, and the comparison after the block fails.
            try {
                test::await(keeper.set(QStringLiteral("127.0.0.1"), 12452));
            } catch (const SystemProxyError &error) {
                key = error.key();
            }
            QCOMPARE(key, QStringLiteral("singbox.system_proxy_not_saved"));
        }
        QCOMPARE(recorder.gnome, gnomePacUser());
        // Together with the loop this shows that the keeper only read: each command is gsettings,
        // and each one is a get.
        QCOMPARE(recorder.countOf(QStringLiteral("gsettings")), recorder.commands.size());
        for (const QStringList &command : std::as_const(recorder.commands))
            QCOMPARE(command.value(1), QStringLiteral("get"));
        // No empty or partial copy stays behind to be mistaken for the user's setting.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

        test::await(keeper.set(QStringLiteral("127.0.0.1"), 12452));
        QCOMPARE(recorder.gnome.value(kMode), QStringLiteral("manual"));
        // The file goes while the same keeper lives on, so the setting has to come from the copy
        // it holds in memory.
        QVERIFY(QFile::remove(keeper.savedFile()));
        test::await(keeper.clear());
        QCOMPARE(recorder.gnome, gnomePacUser());
    }

    // A setting the user chose while ours was on is theirs: clearing leaves it as it is.
    void userChangeAfterOursLeftAlone_data()
    {
        QTest::addColumn<Store>("changed");
        QTest::newRow("back to pac") << gnomePacUser();
        QTest::newRow("other proxy") << gnomeManual(QStringLiteral("192.168.1.9"), QStringLiteral("8080"));
        // The same address as ours is not enough: the port is 7890 and not the 12450 that was set,
        // so the setting is the user's.
        QTest::newRow("other loopback port") << gnomeManual(QStringLiteral("127.0.0.1"), QStringLiteral("7890"));
    }
    void userChangeAfterOursLeftAlone()
    {
        QFETCH(Store, changed);
        QTemporaryDir dir;
        Recorder recorder;
        recorder.installed = {QStringLiteral("gsettings")};
        // The remembered setting has mode none and so differs from every row; a wrong restore
        // would show even where the user went back to PAC.
        Store user = gnomePacUser();
        user[kMode] = QStringLiteral("'none'");
        recorder.gnome = user;
        SystemProxyKeeper keeper(std::make_unique<LinuxSystemProxy>(recorder.environment(QStringLiteral("GNOME"))),
            dir.filePath(QStringLiteral("saved.json")));
        test::await(keeper.set(QStringLiteral("127.0.0.1"), 12450));

        // Written straight into the store, as if the user had used the desktop's own dialog; no
        // command is recorded for it.
        recorder.gnome = changed;
        recorder.commands.clear();
        test::await(keeper.clear());
        QCOMPARE(recorder.gnome, changed);
        QCOMPARE(recorder.countOf(QStringLiteral("gsettings")), recorder.commands.size());
        for (const QStringList &command : recorder.commands)
            QCOMPARE(command.value(1), QStringLiteral("get"));
        // The memory goes as well. If it stayed, a later clear could put back a setting the user
        // has since replaced.
        QVERIFY(!QFile::exists(keeper.savedFile()));
    }

    // A run that ended while ours was on: the next start gives back what the user had, or
    // switches the proxy off when nothing was remembered.
    void crashLeftOverUndoneAtStart()
    {
        QTemporaryDir dir;
        const QString saved = dir.filePath(QStringLiteral("saved.json"));
        Recorder recorder;
        recorder.installed = {QStringLiteral("gsettings")};
        recorder.gnome = gnomePacUser();
        {
            // The block ends without a clear. Destroying the keeper does not restore anything, so
            // the store is left as a crash would leave it.
            SystemProxyKeeper crashed(
                std::make_unique<LinuxSystemProxy>(recorder.environment(QStringLiteral("GNOME"))), saved);
            test::await(crashed.set(QStringLiteral("127.0.0.1"), 12455));
        }
        QCOMPARE(recorder.gnome.value(kMode), QStringLiteral("manual"));

        // Shares only the file with the run before, so what it restores must come from there.
        SystemProxyKeeper nextRun(
            std::make_unique<LinuxSystemProxy>(recorder.environment(QStringLiteral("GNOME"))), saved);
        test::await(nextRun.clear());
        QCOMPARE(recorder.gnome, gnomePacUser());
        QVERIFY(!QFile::exists(saved));

        // The memory was lost with the crash: our left-over is switched off all the same.
        recorder.gnome = gnomeManual(QStringLiteral("127.0.0.1"), QStringLiteral("12469"));
        // The file was removed by the clear above, so this keeper has only the desktop's setting
        // to go by. A loopback host with port 12469 is taken as ours and switched off.
        SystemProxyKeeper forgetful(
            std::make_unique<LinuxSystemProxy>(recorder.environment(QStringLiteral("GNOME"))), saved);
        test::await(forgetful.clear());
        QCOMPARE(recorder.gnome.value(kMode), QStringLiteral("none"));
    }

    // The home switch, the tray and a core restart can ask at the same moment. Whatever runs
    // together, the setting ends as the last request says, and a final clear gives the user's
    // own setting back.
    void requestsAtOnceKeepUserSetting_data()
    {
        QTest::addColumn<bool>("oursBefore");
        QTest::addColumn<QStringList>("requests"); // "set:PORT" or "clear", started together
        QTest::addColumn<QString>("portAfter"); // "" when the user's setting is back
        // clang-format off
        QTest::newRow("set and clear") << false << QStringList{"set:12452", "clear"} << "";
        // The clear comes first here, so the later set must win and the user's setting must still
        // be remembered afterwards.
        QTest::newRow("clear and set") << true << QStringList{"clear", "set:12453"} << "12453";
        QTest::newRow("two sets") << false << QStringList{"set:12452", "set:12453"} << "12453";
        // The last request equals the first, and still counts after the clear between them.
        QTest::newRow("on, off, on") << false << QStringList{"set:12452", "clear", "set:12452"} << "12452";
        QTest::newRow("off, on, off") << true << QStringList{"clear", "set:12452", "clear"} << "";
        // clang-format on
    }
    void requestsAtOnceKeepUserSetting()
    {
        QFETCH(bool, oursBefore);
        QFETCH(QStringList, requests);
        QFETCH(QString, portAfter);
        QTemporaryDir dir;
        Recorder recorder;
        recorder.installed = {QStringLiteral("gsettings")};
        recorder.gnome = gnomePacUser();
        // Commands now finish on later turns of the loop, which gives the requests a chance to
        // overlap.
        recorder.answersLater = true;
        SystemProxyKeeper keeper(std::make_unique<LinuxSystemProxy>(recorder.environment(QStringLiteral("GNOME"))),
            dir.filePath(QStringLiteral("saved.json")));
        // Port 12450 is in none of the requests, so if it were left over the check of the final
        // port would show it.
        if (oursBefore)
            test::await(keeper.set(QStringLiteral("127.0.0.1"), 12450));

        // A QCoro task starts running when it is called, so all requests are under way before the
        // first is awaited.
        std::vector<QCoro::Task<>> running;
        for (const QString &request : requests) {
            if (request == QLatin1String("clear"))
                running.push_back(keeper.clear());
            else
                running.push_back(
                    keeper.set(QStringLiteral("127.0.0.1"), request.section(QLatin1Char(':'), 1).toInt()));
        }
        // Each request has to finish before the result is judged; awaiting also passes on an error
        // from any of them.
        for (QCoro::Task<> &task : running)
            test::await(std::move(task));

        // An empty port means that the last request was a clear: the full setting is back and the
        // file is gone.
        if (portAfter.isEmpty()) {
            QCOMPARE(recorder.gnome, gnomePacUser());
            QVERIFY(!QFile::exists(keeper.savedFile()));
        } else {
            QCOMPARE(recorder.gnome.value(kMode), QStringLiteral("manual"));
            QCOMPARE(recorder.gnome.value(kHttpPort), portAfter);
            QVERIFY(QFile::exists(keeper.savedFile()));
        }
        // Run after every row. Where ours is still on, it proves that the copy is the user's
        // setting and not our own proxy stored by an overlapping set; where it is off already,
        // nothing may change.
        test::await(keeper.clear());
        QCOMPARE(recorder.gnome, gnomePacUser());
        QVERIFY(!QFile::exists(keeper.savedFile()));
    }

    // At start only a loopback proxy on one of our ports is ours; anything else stays.
    void foreignSettingLeftAloneAtStart_data()
    {
        QTest::addColumn<Store>("setting");
        QTest::newRow("pac") << gnomePacUser();
        QTest::newRow("another local proxy") << gnomeManual(QStringLiteral("127.0.0.1"), QStringLiteral("7890"));
        // One above 12469, which the crash test expects to be taken as ours, so the two together
        // fix the upper end of the range.
        QTest::newRow("just above our ports") << gnomeManual(QStringLiteral("127.0.0.1"), QStringLiteral("12470"));
        // The port alone is not enough; the host has to be loopback too.
        QTest::newRow("our port on another host") << gnomeManual(QStringLiteral("10.0.0.2"), QStringLiteral("12450"));
    }
    void foreignSettingLeftAloneAtStart()
    {
        QFETCH(Store, setting);
        QTemporaryDir dir;
        Recorder recorder;
        recorder.installed = {QStringLiteral("gsettings")};
        recorder.gnome = setting;
        SystemProxyKeeper keeper(std::make_unique<LinuxSystemProxy>(recorder.environment(QStringLiteral("GNOME"))),
            dir.filePath(QStringLiteral("saved.json")));
        // This keeper has set nothing and finds no file, so it can judge by the desktop's setting
        // alone.
        test::await(keeper.clear());
        QCOMPARE(recorder.gnome, setting);
        for (const QStringList &command : recorder.commands)
            QCOMPARE(command.value(1), QStringLiteral("get"));
    }

    // A setting that cannot be read is left alone, unless this run pointed it at us: then ours
    // is given back blindly rather than left pointing at a port nobody will listen on.
    void unreadableSetting()
    {
        QTemporaryDir dir;
        Recorder recorder;
        recorder.installed = {QStringLiteral("gsettings")};
        // Looks just like a left-over of ours, so the only reason to leave it is that it cannot be
        // read.
        recorder.gnome = gnomeManual(QStringLiteral("127.0.0.1"), QStringLiteral("12450"));
        recorder.unreadable = true;
        SystemProxyKeeper atStart(std::make_unique<LinuxSystemProxy>(recorder.environment(QStringLiteral("GNOME"))),
            dir.filePath(QStringLiteral("saved.json")));
        test::await(atStart.clear());
        // The quotes are still there. A write of ours would have stored the word without them.
        QCOMPARE(recorder.gnome.value(kMode), QStringLiteral("'manual'"));

        recorder.gnome = gnomePacUser();
        recorder.unreadable = false;
        SystemProxyKeeper keeper(std::make_unique<LinuxSystemProxy>(recorder.environment(QStringLiteral("GNOME"))),
            dir.filePath(QStringLiteral("saved.json")));
        test::await(keeper.set(QStringLiteral("127.0.0.1"), 12450));
        // Only reading breaks; writes still reach the store, so giving the setting back can
        // succeed.
        recorder.unreadable = true;
        test::await(keeper.clear());
        QCOMPARE(recorder.gnome, gnomePacUser());
        QVERIFY(!QFile::exists(keeper.savedFile()));
    }

    // KDE: a PAC setting comes back, and running applications are told after each change.
    void kdePacUserRestored()
    {
        QTemporaryDir dir;
        Recorder recorder;
        // With the reader installed the user's setting can be remembered, and with dbus-send
        // applications can be told; the plain KDE test has neither.
        recorder.installed
            = {QStringLiteral("kwriteconfig6"), QStringLiteral("kreadconfig6"), QStringLiteral("dbus-send")};
        // ProxyType 2 means a PAC script. The user has no httpProxy entry at all, so clearing has
        // to undo that one as well.
        const Store user{{QStringLiteral("ProxyType"), QStringLiteral("2")},
            {QStringLiteral("Proxy Config Script"), QStringLiteral("http://wpad.corp.example/proxy.pac")},
            {QStringLiteral("NoProxyFor"), QStringLiteral("localhost,127.0.0.1")}};
        recorder.kde = user;
        SystemProxyKeeper keeper(std::make_unique<LinuxSystemProxy>(recorder.environment(QStringLiteral("KDE"))),
            dir.filePath(QStringLiteral("saved.json")));

        test::await(keeper.set(QStringLiteral("127.0.0.1"), 12450));
        QCOMPARE(recorder.kde.value(QStringLiteral("ProxyType")), QStringLiteral("1"));
        QCOMPARE(recorder.kde.value(QStringLiteral("httpProxy")), QStringLiteral("http://127.0.0.1 12450"));
        // The signal that makes running KDE applications read their proxy settings again; its
        // single argument is an empty string.
        const QStringList reparse{QStringLiteral("/usr/bin/dbus-send"), QStringLiteral("--type=signal"),
            QStringLiteral("/KIO/Scheduler"), QStringLiteral("org.kde.KIO.Scheduler.reparseSlaveConfiguration"),
            QStringLiteral("string:")};
        // The notice has to come last, or applications would read the settings again before all of
        // them are written.
        QCOMPARE(recorder.commands.last(), reparse);

        recorder.commands.clear();
        test::await(keeper.clear());
        QCOMPARE(recorder.kde.value(QStringLiteral("ProxyType")), QStringLiteral("2"));
        QCOMPARE(recorder.kde.value(QStringLiteral("Proxy Config Script")),
            QStringLiteral("http://wpad.corp.example/proxy.pac"));
        // The store gives an empty text for a missing key as well as for an empty one, so either
        // counts as undone.
        QCOMPARE(recorder.kde.value(QStringLiteral("httpProxy")), QString());
        QCOMPARE(recorder.commands.last(), reparse);
        // One notice for the whole restore, not one for each key written.
        QCOMPARE(recorder.countOf(QStringLiteral("dbus-send")), 1);
    }

    void windowsServerText_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("port");
        // The port is returned when the text points http at this machine, and 0 otherwise.
        QTest::newRow("every scheme") << QStringLiteral("127.0.0.1:12450") << 12450;
        QTest::newRow("per scheme") << QStringLiteral("http=127.0.0.1:12451;https=127.0.0.1:12451") << 12451;
        // The http entry decides wherever it stands: https on loopback comes first here, but http
        // goes to another host, so the result is 0.
        QTest::newRow("http elsewhere") << QStringLiteral("https=127.0.0.1:12450;http=10.0.0.1:8080") << 0;
        // Loopback, but there is no http entry to take a port from.
        QTest::newRow("socks only") << QStringLiteral("socks=127.0.0.1:1080") << 0;
        // A scheme in front of the address is skipped, and localhost counts as loopback just like
        // 127.0.0.1.
        QTest::newRow("with scheme") << QStringLiteral("http://localhost:7890") << 7890;
        QTest::newRow("other host") << QStringLiteral("proxy.corp.example:3128") << 0;
        QTest::newRow("no port") << QStringLiteral("127.0.0.1") << 0;
        // 99999 lies above 65535, the highest port, and gives 0 rather than a cut-off number.
        QTest::newRow("port too large") << QStringLiteral("127.0.0.1:99999") << 0;
        QTest::newRow("empty") << QString() << 0;
    }
    void windowsServerText()
    {
        QFETCH(QString, server);
        QFETCH(int, port);
        // The function only takes text apart, so the Windows format can be checked here without
        // Windows.
        QCOMPARE(win::loopbackProxyPort(server.toStdWString()), port);
    }
};

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "tst_system_proxy.moc"
