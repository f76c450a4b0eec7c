// The application picker's sources and sheet state: tasklist output, the proc file system,
// the platform's installed applications, and the picker's list, search and selection.

#include "platform/core_channel.h"
#include "platform/linux/proc_processes.h"
#include "screens/dash/settings/app_picker_state.h"
#include "services/app_list_service.h"
#include "support/local_http_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvana;

namespace {

// A channel that only answers the installed-applications question.
class AppsChannel : public CoreChannel
{
public:
    // Read at each call, so a test can change the answer, or set fail, after the service has been
    // built.
    QList<InstalledApp> apps;
    bool fail = false;
    QCoro::Task<bool> start(QString, QString, bool) override { co_return false; }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<std::optional<bool>> isRunning() override { co_return false; }
    QCoro::Task<bool> installBinary(QString) override { co_return true; }
    QCoro::Task<QList<InstalledApp>> getInstalledApps() override
    {
        // Thrown inside a coroutine, so the error is kept in the task and reaches whoever awaits
        // it, not the caller that created the task.
        if (fail)
            throw PlatformError(QStringLiteral("UNAVAILABLE"), QStringLiteral("no package manager"));
        co_return apps;
    }
};

// The names are captured by value, so the source can be used after this function has returned. The
// coroutine reads them through the closure, which has to stay alive while a task it returned is
// running.
AppListService::ProcessSource fixedNames(QStringList names)
{
    return [names]() -> QCoro::Task<QStringList> { co_return names; };
}

QStringList labels(const QList<PickableEntry> &entries)
{
    QStringList out;
    for (const auto &entry : entries)
        out << entry.label;
    return out;
}

} // namespace

// Each test builds its own channel and service, so no state passes from one to the next. Tasks are
// run through test::await, which returns when they are done and rethrows what they throw; a test
// that expects a failure to be swallowed therefore needs no check of its own for the exception.
class TestAppList : public QObject
{
    Q_OBJECT

private slots:
    void tasklistCsv_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("names");
        // clang-format off
        QTest::addRow("windows lines") << QStringLiteral("\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\r\n"
                                                        "\"chrome.exe\",\"4120\",\"Console\",\"1\",\"120,332 K\"\r\n")
                                       << QStringList{QStringLiteral("System Idle Process"), QStringLiteral("chrome.exe")};
        // Four lines, one usable name: a name of blanks, a message without quotes and an empty
        // name are dropped, while spaces before the opening quote do no harm.
        QTest::addRow("blank name and garbage") << QStringLiteral("\"  \",\"1\"\nINFO: No tasks are running\n\"\",\"2\"\n  \"Code.exe\",\"3\"\n")
                                                << QStringList{QStringLiteral("Code.exe")};
        // The last line may lack its line break, and blanks inside the quotes are trimmed.
        QTest::addRow("padded name") << QStringLiteral("\" svchost.exe \",\"9\"") << QStringList{QStringLiteral("svchost.exe")};
        QTest::addRow("empty") << QString() << QStringList{};
        // clang-format on
    }
    void tasklistCsv()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, names);
        QCOMPARE(AppListService::parseTasklistCsv(output), names);
    }

    // Repeats of one image appear once (exact comparison), and case does not decide order.
    void runningProcessesAreDistinctAndSortedWithoutCase()
    {
        AppsChannel channel;
        // Five names go in and four come out. By character code "Chrome.exe" and "Zoom.exe" would
        // lead the list; without case, Zoom goes last. "chrome.exe" and "Chrome.exe" tie, and the
        // expected order is the one they came in.
        AppListService service(channel,
            fixedNames({QStringLiteral("Zoom.exe"), QStringLiteral("explorer.exe"), QStringLiteral("chrome.exe"),
                QStringLiteral("chrome.exe"), QStringLiteral("Chrome.exe")}));
        const auto entries = test::await(service.fetchRunningProcesses());
        QCOMPARE(labels(entries),
            (QStringList{QStringLiteral("chrome.exe"), QStringLiteral("Chrome.exe"), QStringLiteral("explorer.exe"),
                QStringLiteral("Zoom.exe")}));
        // A process has only its image name, which serves as label and identifier alike, and it
        // has no icon.
        QCOMPARE(entries.at(0).packageName, QStringLiteral("chrome.exe"));
        QVERIFY(entries.at(0).icon.isEmpty());
    }

    void failingProcessSourceGivesNothing()
    {
        AppsChannel channel;
        AppListService service(channel, []() -> QCoro::Task<QStringList> {
            throw std::runtime_error("tasklist missing");
            // Never reached, but it makes the lambda a coroutine: the error then arrives through
            // the task, as it would from a real source, and not from the call itself.
            co_return QStringList();
        });
        const auto entries = test::await(service.fetchRunningProcesses());
        QVERIFY(entries.isEmpty());
    }

    // The real program is run with the CSV switches and its output read.
    void tasklistProgramIsRunWithCsvSwitches()
    {
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("tasklist"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A shell script takes the program's place. With other switches it prints a row named
        // "wrong-arguments", so the comparison below fails and shows the cause. The good rows end
        // in CR LF, as in the Windows sample above.
        file.write("#!/bin/sh\n"
                   "[ \"$1 $2 $3\" = \"/fo csv /nh\" ] || { echo \"\\\"wrong-arguments\\\",\\\"0\\\"\"; exit 1; }\n"
                   "printf '\"notepad.exe\",\"10\"\\r\\n\"Notepad.exe\",\"11\"\\r\\n'\n");
        // Writes out the buffered text, and Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeUser));
        const auto names = test::await(AppListService::tasklistNames(script));
        // Both spellings come back, so names that differ only in case are not merged at this
        // stage.
        QCOMPARE(names, (QStringList{QStringLiteral("notepad.exe"), QStringLiteral("Notepad.exe")}));

        // A program that cannot be started gives an empty list and no exception.
        const auto missing = test::await(AppListService::tasklistNames(dir.filePath(QStringLiteral("absent"))));
        QVERIFY(missing.isEmpty());
    }

    // Executable link first, then the short name; kernel threads (empty command line) and
    // non-process folders are skipped.
    void procFileSystem()
    {
        QTemporaryDir root;
        // Builds one process folder as Linux lays it out. An empty exe leaves the link out, as for
        // a process whose link cannot be read. The link's target need not exist, since only its
        // text matters. Both files are written out when they go out of scope at the end of the
        // lambda.
        auto process = [&](const QString &pid, const QString &exe, const QByteArray &comm, const QByteArray &cmdline) {
            QDir(root.path()).mkpath(pid);
            const QString dir = root.filePath(pid);
            if (!exe.isEmpty())
                QFile::link(exe, dir + QStringLiteral("/exe"));
            QFile c(dir + QStringLiteral("/comm"));
            c.open(QIODevice::WriteOnly);
            c.write(comm);
            QFile l(dir + QStringLiteral("/cmdline"));
            l.open(QIODevice::WriteOnly);
            l.write(cmdline);
        };
        process(QStringLiteral("12"), QStringLiteral("/usr/lib/firefox/firefox-bin"), "firefox-bin\n", "firefox\0");
        // Without a link the short name is used, less its line break: "Web Content".
        process(QStringLiteral("13"), QString(), "Web Content\n", "/usr/lib/firefox/firefox\0-contentproc\0");
        process(QStringLiteral("2"), QString(), "kthreadd\n", "");
        // Linux adds " (deleted)" to the link when the executable was removed or replaced while
        // running. The expected name is plain "tool".
        process(QStringLiteral("14"), QStringLiteral("/opt/app/tool (deleted)"), "tool\n", "tool\0");
        QDir(root.path()).mkpath(QStringLiteral("sys"));
        QStringList names = procProcessNames(root.path());
        // Folders may be listed in any order, so the names are sorted first. This sort does regard
        // case, which puts "Web Content" before "firefox-bin".
        names.sort();
        QCOMPARE(
            names, (QStringList{QStringLiteral("Web Content"), QStringLiteral("firefox-bin"), QStringLiteral("tool")}));
    }

    void installedApps()
    {
        AppsChannel channel;
        // Icons travel through the channel as base64 text and come out of the service as the raw
        // bytes.
        const QString png = QString::fromLatin1(QByteArray("\x89PNG\r\n").toBase64());
        // One entry per rule: padding around identifier and label is trimmed; an entry with a
        // blank identifier is left out, even with a good label; an empty label is replaced by the
        // identifier, and an icon that does not decode becomes empty without costing the entry.
        channel.apps = {
            {QStringLiteral(" org.mozilla.firefox "), QStringLiteral(" Firefox "), png},
            {QStringLiteral("   "), QStringLiteral("No identifier"), QString()},
            {QStringLiteral("org.example.bare"), QStringLiteral(""), QStringLiteral("%%not base64%%")},
        };
        AppListService service(channel);
        const auto entries = test::await(service.fetchInstalledApps());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0),
            (PickableEntry{
                QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), QByteArray("\x89PNG\r\n")}));
        QCOMPARE(entries.at(1),
            (PickableEntry{QStringLiteral("org.example.bare"), QStringLiteral("org.example.bare"), QByteArray()}));

        // The same service is asked again, so an earlier success must not hide the failure. Here
        // the error reaches the caller, unlike a failing process source, which gives an empty
        // list.
        channel.fail = true;
        QVERIFY_THROWS_EXCEPTION(PlatformError, test::await(service.fetchInstalledApps()));
    }

    // A name passed in that is not running now comes first and stays ticked; ticking adds in
    // order; untick removes.
    void pickerKeepsInitialNamesAndSelectionOrder()
    {
        AppsChannel channel;
        AppListService service(channel, fixedNames({QStringLiteral("steam.exe"), QStringLiteral("chrome.exe")}));
        // With false the picker lists running processes, with true the installed applications. The
        // blank initial name is expected to vanish from both rows and selection.
        AppPickerState picker(
            &service, false, {QStringLiteral("game.exe"), QStringLiteral("chrome.exe"), QStringLiteral(" ")});
        // The state counts as loading from construction on, before the task has been run.
        QVERIFY(picker.loading());
        test::await(picker.loadTask());
        QVERIFY(!picker.loading());
        // "game.exe" is not running and goes first. The others follow in sorted order, not in the
        // order of the source or of the initial names.
        QCOMPARE(picker.visibleNames(),
            (QStringList{QStringLiteral("game.exe"), QStringLiteral("chrome.exe"), QStringLiteral("steam.exe")}));
        QCOMPARE(picker.data(picker.index(0), AppPickerState::SelectedRole).toBool(), true);
        QCOMPARE(picker.data(picker.index(2), AppPickerState::SelectedRole).toBool(), false);

        // The selection starts as game, chrome. Row 2 adds steam at its end, then row 0 removes
        // game, leaving chrome, steam. Row 0 is still game after the first call, so ticking must
        // not move rows.
        picker.toggle(2);
        picker.toggle(0);
        QCOMPARE(picker.selection(), (QStringList{QStringLiteral("chrome.exe"), QStringLiteral("steam.exe")}));
    }

    void pickerSearch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        // The label is "Firefox", so only the identifier can match, and only without regard to
        // case.
        QTest::addRow("by identifier") << QStringLiteral("MOZILLA")
                                       << QStringList{QStringLiteral("org.mozilla.firefox")};
        QTest::addRow("by label") << QStringLiteral("term") << QStringList{QStringLiteral("org.gnome.Terminal")};
        QTest::addRow("none") << QStringLiteral("zzz") << QStringList{};
        QTest::addRow("empty shows all") << QString()
                                         << QStringList{QStringLiteral("org.mozilla.firefox"),
                                                QStringLiteral("org.gnome.Terminal")};
    }
    void pickerSearch()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        AppsChannel channel;
        channel.apps = {{QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), QString()},
            {QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"), QString()}};
        AppListService service(channel);
        AppPickerState picker(&service, true, {});
        test::await(picker.loadTask());
        // Set after loading, so the filter works on entries already there. visibleNames() gives
        // identifiers, and rowCount() has to shrink with them, because a view asks the model for
        // its rows.
        picker.setSearch(search);
        QCOMPARE(picker.visibleNames(), shown);
        QCOMPARE(picker.rowCount(), shown.size());
    }

    // The platform failing leaves an empty list, not a spinner forever.
    void pickerWithFailingPlatform()
    {
        AppsChannel channel;
        channel.fail = true;
        AppListService service(channel);
        AppPickerState picker(&service, true, {QStringLiteral("com.example.kept")});
        // Would rethrow if the picker let the PlatformError out, so getting past this line shows
        // that the picker handled it.
        test::await(picker.loadTask());
        QVERIFY(!picker.loading());
        // The initial name does not depend on the platform's answer. It stays listed and ticked,
        // and the toggle below can still remove it.
        QCOMPARE(picker.visibleNames(), QStringList{QStringLiteral("com.example.kept")});
        picker.toggle(0);
        QVERIFY(picker.selection().isEmpty());
    }
};

// Runs on a QCoreApplication: the tasks get their event loop and no display is needed.
QTEST_GUILESS_MAIN(TestAppList)
#include "tst_app_list.moc"
