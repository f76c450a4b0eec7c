// The application picker's sources and sheet state: tasklist output, the proc file system,
// the platform's installed applications, and the picker's list, search and selection.

#include "platform/core_channel.h"
#include "platform/linux/desktop_apps.h"
#include "platform/linux/proc_processes.h"
#include "screens/dash/settings/app_picker_state.h"
#include "services/app_list_service.h"
#include "support/local_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvana;

namespace {

// A channel that only answers the installed-applications question.
class AppsChannel : public CoreChannel
{
public:
    // Handed back unchanged by getInstalledApps(), so a test can put blank or padded fields here
    // and see what the service makes of them.
    QList<InstalledApp> apps;
    bool fail = false;
    QCoro::Task<bool> start(QString, QString, bool) override { co_return false; }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<std::optional<bool>> isRunning() override { co_return false; }
    QCoro::Task<bool> installBinary(QString) override { co_return true; }
    QCoro::Task<QList<InstalledApp>> getInstalledApps() override
    {
        // Thrown inside a coroutine, the error is kept in the task and surfaces where the task is
        // awaited.
        if (fail)
            throw PlatformError(QStringLiteral("UNAVAILABLE"), QStringLiteral("no package manager"));
        // A copy: g++ 12 moves a member named in co_return.
        const QList<InstalledApp> list = apps;
        co_return list;
    }
};

// The returned function owns its copy of the list. Inside the non-mutable lambda `names` is const,
// so co_return copies it and a later call gives the same names again. The list lives in the
// function object and not in the coroutine, so that object must outlive a task it started.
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

// Qt Test runs the private slots as test functions; a slot whose name ends in _data supplies the
// rows for the slot named before the suffix. AppsChannel stands in for the platform and
// fixedNames() for the running processes, while test::await() drives each task to its end and
// rethrows what it threw.
class TestAppList : public QObject
{
    Q_OBJECT

private slots:
    // The first row has a memory field with a comma inside its quotes, "120,332 K", and CRLF line
    // ends; neither may leak into the name, which is the first quoted field.
    void tasklistCsv_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("names");
        // clang-format off
        QTest::addRow("windows lines") << QStringLiteral("\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\r\n"
                                                        "\"chrome.exe\",\"4120\",\"Console\",\"1\",\"120,332 K\"\r\n")
                                       << QStringList{QStringLiteral("System Idle Process"), QStringLiteral("chrome.exe")};
        // Of four lines one survives: the blank and the empty name are dropped, the INFO line has
        // no quoted field, and the indented line still gives Code.exe.
        QTest::addRow("blank name and garbage") << QStringLiteral("\"  \",\"1\"\nINFO: No tasks are running\n\"\",\"2\"\n  \"Code.exe\",\"3\"\n")
                                                << QStringList{QStringLiteral("Code.exe")};
        // Spaces inside the quotes are trimmed, and a last line without a line end still counts.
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
        AppListService service(channel,
            fixedNames({QStringLiteral("Zoom.exe"), QStringLiteral("explorer.exe"), QStringLiteral("chrome.exe"),
                QStringLiteral("chrome.exe"), QStringLiteral("Chrome.exe")}));
        const auto entries = test::await(service.fetchRunningProcesses());
        // Five names give four entries: the second chrome.exe goes, Chrome.exe stays. Those two
        // tie when case is ignored and are expected in the order the source gave them. Ordering by
        // character code would instead put Chrome.exe and Zoom.exe ahead of the lower-case names.
        QCOMPARE(labels(entries),
            (QStringList{QStringLiteral("chrome.exe"), QStringLiteral("Chrome.exe"), QStringLiteral("explorer.exe"),
                QStringLiteral("Zoom.exe")}));
        QCOMPARE(entries.at(0).packageName, QStringLiteral("chrome.exe"));
        QVERIFY(entries.at(0).icon.isEmpty());
    }

    void failingProcessSourceGivesNothing()
    {
        AppsChannel channel;
        AppListService service(channel, []() -> QCoro::Task<QStringList> {
            throw std::runtime_error("tasklist missing");
            // Never reached, but the co_return is what makes this lambda a coroutine. Without it
            // the exception would leave the call itself instead of travelling in the task.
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
        // A shell script plays the program. Given other switches it prints a row named
        // wrong-arguments and exits with 1, so the comparison below fails; otherwise it prints two
        // rows. The doubled backslashes reach the shell as \r\n, which printf turns into real CRLF
        // line ends.
        file.write("#!/bin/sh\n"
                   "[ \"$1 $2 $3\" = \"/fo csv /nh\" ] || { echo \"\\\"wrong-arguments\\\",\\\"0\\\"\"; exit 1; }\n"
                   "printf '\"notepad.exe\",\"10\"\\r\\n\"Notepad.exe\",\"11\"\\r\\n'\n");
        // Closing flushes the script to disk, and Linux can refuse to execute a file that is still
        // open for writing.
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeUser));
        const auto names = test::await(AppListService::tasklistNames(script));
        // Names differing only in case are both kept at this stage.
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
        // Builds the folder of one process. An empty `exe` leaves the link out, as when it cannot
        // be read, and the link target need not exist because only its path matters.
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
        // With no executable link the name comes from comm, whose trailing newline must go: "Web
        // Content\n" becomes "Web Content".
        process(QStringLiteral("13"), QString(), "Web Content\n", "/usr/lib/firefox/firefox\0-contentproc\0");
        process(QStringLiteral("2"), QString(), "kthreadd\n", "");
        // Linux appends " (deleted)" to the link of a running program whose file was removed; the
        // expected name is plain "tool".
        process(QStringLiteral("14"), QStringLiteral("/opt/app/tool (deleted)"), "tool\n", "tool\0");
        QDir(root.path()).mkpath(QStringLiteral("sys"));
        QStringList names = procProcessNames(root.path());
        // Directory order is not fixed, so the names are sorted before comparing. This sort minds
        // case, which puts "Web Content" before "firefox-bin".
        names.sort();
        QCOMPARE(
            names, (QStringList{QStringLiteral("Web Content"), QStringLiteral("firefox-bin"), QStringLiteral("tool")}));
    }

    void installedApps()
    {
        AppsChannel channel;
        const QString png = QString::fromLatin1(QByteArray("\x89PNG\r\n").toBase64());
        // Three rows, two results: the first is trimmed in identifier and label, the second is
        // dropped for its blank identifier, and the third has no label and so shows its
        // identifier.
        channel.apps = {
            {QStringLiteral(" org.mozilla.firefox "), QStringLiteral(" Firefox "), png, QString()},
            {QStringLiteral("   "), QStringLiteral("No identifier"), QString(), QString()},
            {QStringLiteral("org.example.bare"), QStringLiteral(""), QStringLiteral("%%not base64%%"), QString()},
        };
        AppListService service(channel);
        const auto entries = test::await(service.fetchInstalledApps());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0),
            (PickableEntry{
                QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), QByteArray("\x89PNG\r\n")}));
        // Text that is not base64 must give no icon at all. A lenient decoder that skips foreign
        // characters would turn the letters in it into stray bytes.
        QCOMPARE(entries.at(1),
            (PickableEntry{QStringLiteral("org.example.bare"), QStringLiteral("org.example.bare"), QByteArray()}));

        // Set after the service was built, the flag still takes effect because each fetch asks the
        // channel again.
        channel.fail = true;
        // Here the platform's error reaches the caller, unlike a failing process source, which is
        // turned into an empty list.
        QVERIFY_THROWS_EXCEPTION(PlatformError, test::await(service.fetchInstalledApps()));
    }

    // A name passed in that is not running now comes first and stays ticked; ticking adds in
    // order; untick removes.
    void pickerKeepsInitialNamesAndSelectionOrder()
    {
        AppsChannel channel;
        AppListService service(channel, fixedNames({QStringLiteral("steam.exe"), QStringLiteral("chrome.exe")}));
        // The false selects the program list, where fixedNames() counts; true, as in the search
        // test, selects the installed applications. The blank initial name is expected to vanish.
        AppPickerState picker(
            &service, false, {QStringLiteral("game.exe"), QStringLiteral("chrome.exe"), QStringLiteral(" ")});
        // The state counts as loading from construction, before loadTask() is awaited.
        QVERIFY(picker.loading());
        test::await(picker.loadTask());
        QVERIFY(!picker.loading());
        // game.exe leads because it was passed in but does not run. chrome.exe was passed in too,
        // but it runs and so keeps its sorted place before steam.exe.
        QCOMPARE(picker.visibleNames(),
            (QStringList{QStringLiteral("game.exe"), QStringLiteral("chrome.exe"), QStringLiteral("steam.exe")}));
        QCOMPARE(picker.data(picker.index(0), AppPickerState::SelectedRole).toBool(), true);
        QCOMPARE(picker.data(picker.index(2), AppPickerState::SelectedRole).toBool(), false);

        // Row 2 is steam.exe and joins the end of the selection; row 0 is game.exe and leaves it.
        // So game, chrome becomes chrome, steam.
        picker.toggle(2);
        picker.toggle(0);
        QCOMPARE(picker.selection(), (QStringList{QStringLiteral("chrome.exe"), QStringLiteral("steam.exe")}));
    }

    void pickerSearch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        // Only the identifier contains this text, as the label is just Firefox, and the match has
        // to ignore case.
        QTest::addRow("by identifier") << QStringLiteral("MOZILLA")
                                       << QStringList{QStringLiteral("org.mozilla.firefox")};
        // "term" occurs in both the label and the identifier of the second application and in
        // neither of the first.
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
        channel.apps = {{QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), QString(), QString()},
            {QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"), QString(), QString()}};
        AppListService service(channel);
        AppPickerState picker(&service, true, {});
        test::await(picker.loadTask());
        // The search is set after loading, so it narrows a list that is already there.
        picker.setSearch(search);
        QCOMPARE(picker.visibleNames(), shown);
        // The row count a view sees must follow the filter and not the full list.
        QCOMPARE(picker.rowCount(), shown.size());
    }

    void desktopExecutable_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("program");
        // The folder is cut from the first word and the field code after it is ignored.
        QTest::addRow("path and field code") << "/usr/lib/firefox-esr/firefox-esr %u"
                                             << "firefox-esr";
        // The dot belongs to the name: cutting at the last dot as if it began a file extension
        // would leave "gimp-2".
        QTest::addRow("bare name") << "gimp-2.10 %U"
                                   << "gimp-2.10";
        // The env word and both NAME=value settings are skipped; the next word loses its quotes
        // and is the program.
        QTest::addRow("env with settings") << "env GTK_THEME=Adwaita LANG=C \"gnome-text-editor\" --new-window"
                                           << "gnome-text-editor";
        // Spaces inside quotes do not end the word, so the path stays whole and its last part is
        // "my app".
        QTest::addRow("quoted path with spaces") << "\"/opt/My App/bin/my app\" --flag"
                                                 << "my app";
        // A field code is never taken for a program, so nothing is left.
        QTest::addRow("only a field code") << "%F"
                                           << "";
        QTest::addRow("empty") << ""
                               << "";
    }
    void desktopExecutable()
    {
        QFETCH(QString, exec);
        QFETCH(QString, program);
        // The qualification is needed: inside this class the plain name finds the test slot, which
        // hides the free function.
        QCOMPARE(corvana::desktopExecutable(exec), program);
    }

    // Installed applications (from .desktop files under XDG_DATA_DIRS, by name, with their
    // icons) come first, then what else runs now; this client's own processes in neither.
    void programChoicesPutInstalledApplicationsFirst()
    {
        QTemporaryDir data;
        const QString apps = data.filePath(QStringLiteral("applications"));
        QVERIFY(QDir().mkpath(apps));
        QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("icons/hicolor/48x48/apps"))));
        auto write = [](const QString &path, const QByteArray &text) {
            QFile file(path);
            // A failed check here returns from the lambda only; the failure is recorded, but the
            // test body goes on.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        // Not a real image: the icon is compared byte for byte and never drawn.
        const QByteArray png("\x89PNG\r\n\x1a\n fixture");
        write(data.filePath(QStringLiteral("icons/hicolor/48x48/apps/firefox-esr.png")), png);
        write(apps + QStringLiteral("/firefox-esr.desktop"),
            "[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\n"
            "Icon=firefox-esr\n");
        // Its program is "sleep" behind an env prefix, the same name as a child started below, so
        // one program is both installed and running.
        write(apps + QStringLiteral("/sleeper.desktop"),
            "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=env LANG=C sleep 1000\n");
        // NoDisplay=true must keep this entry out of the installed section.
        write(apps + QStringLiteral("/hidden.desktop"),
            "[Desktop Entry]\nType=Application\nName=Hidden\nExec=hidden-tool\nNoDisplay=true\n");
        // An entry for this very program (the client under test) is not offered.
        write(apps + QStringLiteral("/self.desktop"),
            "[Desktop Entry]\nType=Application\nName=Myself\nExec=" + QCoreApplication::applicationFilePath().toUtf8()
                + "\n");
        const QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
        const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
        // The variables are changed only while the folders are read from them and put back at
        // once. The data home points at a folder that does not exist, so applications of the user
        // running the test cannot slip into the exact list expected below.
        qputenv("XDG_DATA_DIRS", data.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", data.filePath(QStringLiteral("no-home")).toLocal8Bit());
        const DesktopDirs dirs = DesktopDirs::fromEnvironment();
        qputenv("XDG_DATA_DIRS", oldDirs);
        qputenv("XDG_DATA_HOME", oldHome);

        // Running children under names of their own: one like any program, one named as the
        // proxy core is, and one of the installed programs.
        const QString sleepBinary = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        QVERIFY(!sleepBinary.isEmpty());
        QTemporaryDir bin;
        // A process is named after its executable file, so a copy of sleep under another name
        // shows up under that name.
        QVERIFY(QFile::copy(sleepBinary, bin.filePath(QStringLiteral("worker-tool"))));
        QVERIFY(QFile::copy(sleepBinary, bin.filePath(QStringLiteral("sing-box.exe"))));
        std::vector<std::unique_ptr<QProcess>> children;
        for (const QString &program :
            {bin.filePath(QStringLiteral("worker-tool")), bin.filePath(QStringLiteral("sing-box.exe")), sleepBinary}) {
            auto child = std::make_unique<QProcess>();
            // Thirty seconds outlast the checks, and a child that is never killed still ends by
            // itself.
            child->start(program, {QStringLiteral("30")});
            QVERIFY(child->waitForStarted());
            children.push_back(std::move(child));
        }
        // Runs on every way out from here, a failed check included. `children` is declared earlier
        // and so is destroyed later, which keeps the processes valid while the guard kills and
        // reaps them.
        auto stopChildren = qScopeGuard([&] {
            for (auto &child : children) {
                child->kill();
                child->waitForFinished();
            }
        });

        AppsChannel channel;
        channel.apps = listDesktopApplications(dirs);
        // No process source is passed, so the service uses its own and sees what really runs on
        // this machine.
        AppListService service(channel);
        const auto entries = test::await(service.fetchProgramChoices());
        QStringList installed;
        QStringList running;
        // packageName holds the program's name and not that of the .desktop file, which is why
        // sleeper.desktop is expected as "sleep".
        for (const PickableEntry &entry : entries)
            (entry.section == PickableEntry::Installed ? installed : running) << entry.packageName;
        // Exact, since only the temporary folder feeds this section. The order follows the labels,
        // Firefox ESR before Sleeper, and the hidden entry and the one for this program are
        // absent.
        QCOMPARE(installed, (QStringList{QStringLiteral("firefox-esr"), QStringLiteral("sleep")}));
        QCOMPARE(entries.at(0).label, QStringLiteral("Firefox ESR"));
        QCOMPARE(entries.at(0).icon, png);
        QCOMPARE(entries.at(1).label, QStringLiteral("Sleeper"));
        // Installed ones first: the running section follows them.
        QCOMPARE(entries.at(2).section, int(PickableEntry::Running));
        // The running section depends on the machine, so it is checked only for what must or must
        // not be in it.
        QVERIFY2(running.contains(QStringLiteral("worker-tool")), qPrintable(running.join(u',')));
        // sleep does run, but it was already offered as installed and must not appear twice.
        QVERIFY(!running.contains(QStringLiteral("sleep")));
        // This child is started just as worker-tool is and differs only in its name, so the name
        // is what keeps it out.
        QVERIFY(!running.contains(QStringLiteral("sing-box.exe")));
        QVERIFY(!running.contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));

        // The picker in program mode shows the same parts, with their sections.
        AppPickerState picker(&service, false, {QStringLiteral("retired.exe")});
        test::await(picker.loadTask());
        // retired.exe is neither installed nor running, so it takes row 0 in a section of its own
        // and moves the first installed application to row 1.
        QCOMPARE(picker.data(picker.index(0), AppPickerState::SectionRole).toInt(), int(PickableEntry::Chosen));
        QCOMPARE(picker.data(picker.index(1), AppPickerState::LabelRole).toString(), QStringLiteral("Firefox ESR"));
        QCOMPARE(picker.data(picker.index(1), AppPickerState::SectionRole).toInt(), int(PickableEntry::Installed));
    }

    // The platform failing leaves an empty list, not a spinner forever.
    void pickerWithFailingPlatform()
    {
        AppsChannel channel;
        channel.fail = true;
        AppListService service(channel);
        AppPickerState picker(&service, true, {QStringLiteral("com.example.kept")});
        // Returns normally although the fetch inside throws: the picker absorbs the platform's
        // error.
        test::await(picker.loadTask());
        QVERIFY(!picker.loading());
        // The name passed in is still listed, so it can be unticked even when nothing could be
        // loaded.
        QCOMPARE(picker.visibleNames(), QStringList{QStringLiteral("com.example.kept")});
        picker.toggle(0);
        QVERIFY(picker.selection().isEmpty());
    }
};

// Creates a QCoreApplication and no GUI, so the tests need no display; the child processes and
// applicationFilePath() rely on that object.
QTEST_GUILESS_MAIN(TestAppList)
#include "tst_app_list.moc"
