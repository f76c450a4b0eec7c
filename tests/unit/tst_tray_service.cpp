/*
 * Runs the tray service between recorded hooks on one side and the real Qt tray icon adapter on
 * the other. State pushed with updateState() becomes a menu model and then a QMenu, and both are
 * compared through one text form. Clicks go the other way: an action is triggered on the QMenu,
 * and the test looks at the recorded hook calls, the callbacks and the service's state. The
 * service takes state only after init() has found a tray, so the usual order is init(),
 * updateState(), clearing the recorded calls, then the click. The log buffer is shared by the
 * whole process, so tests that check it clear it first.
 */
#include "app/desktop_window.h"
#include "app/tray_hooks.h"
#include "base/app_logger.h"
#include "base/preferences.h"
#include "config/build_config.h"
#include "services/localization.h"
#include "services/qt_tray_icon.h"
#include "services/tray_service.h"
#include "support/localized_prefs.h"

#include <QAction>
#include <QImageReader>
#include <QMenu>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <stdexcept>

using namespace corvana;

namespace {

using Menu = QList<TrayMenuItem>;

// A menu as one line per entry: ids with their checks, submenus with their children.
QStringList describe(const Menu &menu)
{
    // Submenus recurse and join their children with commas: children A unchecked and B checked
    // become "> node_submenu{[ ] node:A,[x] node:B}" as a single line.
    QStringList lines;
    for (const TrayMenuItem &item : menu) {
        switch (item.kind) {
        case TrayMenuItem::Separator:
            lines << QStringLiteral("-");
            break;
        case TrayMenuItem::Action:
            lines << item.id;
            break;
        case TrayMenuItem::Check:
            lines << (item.checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + item.id;
            break;
        case TrayMenuItem::Submenu:
            lines << QStringLiteral("> ") + item.id + QLatin1Char('{') + describe(item.children).join(QLatin1Char(','))
                    + QLatin1Char('}');
            break;
        }
    }
    return lines;
}

// The same description read back from a rendered QMenu, ids taken from the actions' data.
QStringList describe(const QMenu *menu)
{
    // The format has to match the other overload character for character, because tests compare
    // the two results directly.
    QStringList lines;
    for (const QAction *action : menu->actions()) {
        const QString id = action->data().toString();
        // Separators are tested first: they are not checkable and have no submenu, so they would
        // otherwise be listed by id like a plain action.
        if (action->isSeparator())
            lines << QStringLiteral("-");
        else if (action->menu())
            lines << QStringLiteral("> ") + id + QLatin1Char('{') + describe(action->menu()).join(QLatin1Char(','))
                    + QLatin1Char('}');
        else if (action->isCheckable())
            lines << (action->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + id;
        else
            lines << id;
    }
    return lines;
}

// Searches depth first and returns null when nothing matches. A plain action has no submenu, so
// the recursive call gets a null menu and ends at the first check. Entries that open a submenu are
// not returned themselves, only what lies inside them.
QAction *findAction(const QMenu *menu, const QString &id)
{
    if (!menu)
        return nullptr;
    for (QAction *action : menu->actions()) {
        if (action->data().toString() == id && !action->menu())
            return action;
        if (QAction *found = findAction(action->menu(), id))
            return found;
    }
    return nullptr;
}

// Labels of a menu and its submenus, in order.
QStringList labels(const Menu &menu)
{
    // A submenu's own label comes before those of its children, and separators leave no gap.
    // labelsFollowTheLanguage() builds its expected list in this order.
    QStringList out;
    for (const TrayMenuItem &item : menu) {
        if (item.kind == TrayMenuItem::Separator)
            continue;
        out << item.label;
        out << labels(item.children);
    }
    return out;
}

// Whether the log holds this event (the console's level marker in front is not part of it).
bool logged(LogLevel level, const QString &text)
{
    // The list is kept in a local so that begin() and end() belong to the same list.
    const QList<LogEntry> entries = LogBuffer::instance().entries();
    return std::any_of(entries.begin(), entries.end(),
        [&](const LogEntry &entry) { return entry.level == level && entry.message.endsWith(text); });
}

// Matches at any level and anywhere in the message, which makes its negation a strict check that
// the tray logged nothing at all.
bool anyTrayEvent()
{
    const QList<LogEntry> entries = LogBuffer::instance().entries();
    return std::any_of(entries.begin(), entries.end(),
        [](const LogEntry &entry) { return entry.message.contains(QStringLiteral("[Tray]")); });
}

// The other components as the tray sees them: every call recorded, any of them made to fail.
struct Peers
{
    // Calls in the order they happened. Tests clear it after the set-up, so that a comparison sees
    // only what one action caused.
    QStringList calls;
    bool failSet = false;
    bool failClear = false;
    bool failStop = false;
    bool failSwitch = false;
    // Stays null unless a test sets it; iconNote() then adds nothing to the recorded call.
    TrayService *tray = nullptr;

    // The lambdas capture this, so a Peers object must outlive the service that holds its hooks;
    // the tests declare it before the service. QCoro tasks start at once and nothing here
    // suspends, so results can be checked right after a click.
    TrayService::Hooks hooks()
    {
        TrayService::Hooks h;
        h.setSystemProxy = [this]() -> QCoro::Task<> {
            // Recorded before the failure check, so an attempt that fails still shows up in calls.
            calls << QStringLiteral("set-proxy");
            if (failSet)
                throw std::runtime_error("proxy refused");
            // This co_return is what makes the lambda a coroutine. The exception is therefore kept
            // in the task and rethrown to whoever awaits it, and does not escape from the call
            // itself.
            co_return;
        };
        h.clearSystemProxy = [this]() -> QCoro::Task<> {
            // If the icon still exists at this moment, the entry reads "clear-proxy(icon still
            // there)" and no longer equals the "clear-proxy" that quit() expects. This is how the
            // order of icon removal and proxy reset is checked.
            calls << QStringLiteral("clear-proxy") + iconNote();
            if (failClear)
                throw std::runtime_error("registry locked");
            co_return;
        };
        h.stopCore = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("stop-core");
            if (failStop)
                throw std::runtime_error("core would not stop");
            co_return;
        };
        // The name is taken by value, so the coroutine frame holds its own copy.
        h.switchNode = [this](QString name) -> QCoro::Task<> {
            calls << QStringLiteral("switch:") + name;
            if (failSwitch)
                throw std::runtime_error("selector not found");
            co_return;
        };
        h.showWindow = [this] { calls << QStringLiteral("show"); };
        h.quitApp = [this] { calls << QStringLiteral("quit"); };
        h.trayAvailabilityChanged
            = [this](bool on) { calls << (on ? QStringLiteral("tray-on") : QStringLiteral("tray-off")); };
        return h;
    }

    QString iconNote() const { return tray && tray->initialized() ? QStringLiteral("(icon still there)") : QString(); }
};

// The desktop tray as the test wants it, with the real QSystemTrayIcon adapter behind it.
struct Desktop
{
    // Read through a lambda at each query, so a test can change it after the service has been
    // built.
    bool available = true;
    // Counts the icons made, which shows whether a repeated init() built a second one.
    int created = 0;
    // The service owns the icon. The QPointer only watches it and turns null once the icon is
    // destroyed, which quit() checks.
    QPointer<QtTrayIcon> icon;

    TrayPlatform platform()
    {
        TrayPlatform p;
        p.available = [this] { return available; };
        p.createIcon = [this](const QString &tooltip, TrayIconEvents events) -> std::unique_ptr<TrayIconView> {
            ++created;
            auto made = std::make_unique<QtTrayIcon>(QtTrayIcon::appIcon(), tooltip, std::move(events));
            // The plain pointer has to be taken before the return hands ownership to the caller.
            icon = made.get();
            return made;
        };
        return p;
    }

    // Null while there is no icon; findAction() accepts that and finds nothing.
    QMenu *menu() const { return icon ? icon->menu() : nullptr; }
    void click(const QString &id) const
    {
        QAction *action = findAction(menu(), id);
        // On failure QVERIFY2 returns from this helper only. The test is marked as failed but goes
        // on after the click.
        QVERIFY2(action, qPrintable(id));
        // trigger() flips a checkable action before it emits triggered(), as a real click does.
        // That is why tests look at the check mark again after a click that was ignored or failed.
        action->trigger();
    }
};

// The middle name carries a colon, spaces and "&", so it also exercises the "node:" id prefix and
// the escaping of menu texts.
const QStringList kNodes{QStringLiteral("HK 01"), QStringLiteral("JP: Tokyo & Osaka"), QStringLiteral("US 02")};

} // namespace

// Each slot ending in _data fills the rows for the slot of the same name, which Qt Test then runs
// once per row with fresh local objects.
class TestTrayService : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test and each data row, also after a failure. Without it a
    // translator set by one test could reach the next, and updateStateBeforeInitIsIgnored()
    // expects untranslated keys.
    void cleanup() { setActiveTranslator(nullptr); }

    void menuFollowsState_data()
    {
        QTest::addColumn<bool>("coreRunning");
        QTest::addColumn<bool>("systemProxyOn");
        QTest::addColumn<bool>("tunOn");
        QTest::addColumn<QStringList>("nodes");
        QTest::addColumn<QString>("selected"); // "~" for none
        QTest::addColumn<QStringList>("expected");

        const QString none = QStringLiteral("~");
        QTest::addRow("before the core runs")
            << false << false << false << QStringList() << none << QStringList{"show_window", "-", "quit"};
        // Both switches are on in the state, yet neither entry appears: they depend on the core
        // running and not on their own values.
        QTest::addRow("switches are hidden while the core is down")
            << false << true << true << QStringList() << none << QStringList{"show_window", "-", "quit"};
        // The node list does not depend on the core; it appears as soon as there are names to
        // show.
        QTest::addRow("nodes pushed before the core runs")
            << false << false << false << QStringList{"A", "B"} << QStringLiteral("B")
            << QStringList{"show_window", "-", "> node_submenu{[ ] node:A,[x] node:B}", "-", "quit"};
        QTest::addRow("core running, both off")
            << true << false << false << QStringList() << none
            << QStringList{"show_window", "-", "[ ] system_proxy", "[ ] enhanced_mode", "-", "quit"};
        QTest::addRow("core running, proxy on")
            << true << true << false << QStringList() << none
            << QStringList{"show_window", "-", "[x] system_proxy", "[ ] enhanced_mode", "-", "quit"};
        QTest::addRow("core running, enhanced mode on")
            << true << false << true << QStringList() << none
            << QStringList{"show_window", "-", "[ ] system_proxy", "[x] enhanced_mode", "-", "quit"};
        QTest::addRow("everything, node selected")
            << true << true << true << QStringList{"A", "B", "C"} << QStringLiteral("A")
            << QStringList{"show_window", "-", "[x] system_proxy", "[x] enhanced_mode", "-",
                   "> node_submenu{[x] node:A,[ ] node:B,[ ] node:C}", "-", "quit"};
        QTest::addRow("no selection checks no node")
            << true << false << false << QStringList{"A", "B"} << none
            << QStringList{"show_window", "-", "[ ] system_proxy", "[ ] enhanced_mode", "-",
                   "> node_submenu{[ ] node:A,[ ] node:B}", "-", "quit"};
        QTest::addRow("selection outside the list checks no node")
            << true << false << false << QStringList{"A", "B"} << QStringLiteral("Z")
            << QStringList{"show_window", "-", "[ ] system_proxy", "[ ] enhanced_mode", "-",
                   "> node_submenu{[ ] node:A,[ ] node:B}", "-", "quit"};
        // QString() is not "~", so it becomes a real selection with an empty name and checks the
        // node called "". This is why the marker for no selection cannot be the empty string.
        QTest::addRow("empty name is a name, not the absence of one")
            << false << false << false << QStringList{"", "B"} << QString()
            << QStringList{"show_window", "-", "> node_submenu{[x] node:,[ ] node:B}", "-", "quit"};
    }

    void menuFollowsState()
    {
        QFETCH(bool, coreRunning);
        QFETCH(bool, systemProxyOn);
        QFETCH(bool, tunOn);
        QFETCH(QStringList, nodes);
        QFETCH(QString, selected);
        QFETCH(QStringList, expected);

        TrayState state;
        state.coreRunning = coreRunning;
        state.systemProxyOn = systemProxyOn;
        state.tunOn = tunOn;
        state.allNodes = nodes;
        // Only "~" leaves the optional empty; all other values, the empty string included, count
        // as a selection.
        if (selected != QStringLiteral("~"))
            state.selectedNode = selected;
        const Menu menu = buildMenu(state);
        QCOMPARE(describe(menu), expected);

        // The same menu goes through the service to a real QMenu.
        Peers peers;
        Desktop desktop;
        TrayService tray(peers.hooks(), desktop.platform());
        // Has to come before updateState(), which drops its input while there is no icon.
        tray.init();
        tray.updateState(nodes, coreRunning, state.selectedNode, systemProxyOn, tunOn);
        // The service must hold the same menu that buildMenu() gave directly, and the QMenu must
        // read back the same, so neither step may lose, add or reorder an entry.
        QCOMPARE(tray.menu(), menu);
        QCOMPARE(describe(desktop.menu()), expected);
    }

    void updateStateBeforeInitIsIgnored()
    {
        Peers peers;
        Desktop desktop;
        TrayService tray(peers.hooks(), desktop.platform());
        peers.tray = &tray;

        // Every argument differs from a default state, so anything kept by mistake would show in
        // the comparison with TrayState{}.
        tray.updateState(kNodes, true, kNodes[1], true, true);
        tray.refreshLabels();
        QVERIFY(!tray.initialized());
        QCOMPARE(tray.state(), TrayState{});
        QCOMPARE(desktop.created, 0);

        tray.init();
        QVERIFY(tray.initialized());
        // The nodes and switches pushed earlier were dropped, not saved for later: init() builds
        // the menu of a stopped core, and the caller has to push the state again.
        QCOMPARE(describe(tray.menu()), QStringList({"show_window", "-", "quit"}));
        QCOMPARE(describe(desktop.menu()), QStringList({"show_window", "-", "quit"}));
        // The title, then the state it was built with (no translator here: the key).
        QCOMPARE(desktop.icon->systemTrayIcon()->toolTip(), QStringLiteral("Velorin\ntray.status_stopped"));
        QVERIFY(desktop.icon->systemTrayIcon()->contextMenu() == desktop.menu());
        QCOMPARE(peers.calls, QStringList{"tray-on"});

        tray.init(); // the bootstrap's retry runs the tray phase again
        // The second init() neither makes another icon nor announces the tray again.
        QCOMPARE(desktop.created, 1);
        QCOMPARE(peers.calls, QStringList{"tray-on"});
    }

    void eachRebuildInstallsANewMenu()
    {
        Peers peers;
        Desktop desktop;
        TrayService tray(peers.hooks(), desktop.platform());
        tray.init();
        // Held in a QPointer so the test can see the old menu being deleted without touching freed
        // memory.
        QPointer<QMenu> first = desktop.menu();
        tray.updateState(kNodes, true, kNodes[1], false, false);
        QPointer<QMenu> second = desktop.menu();
        QVERIFY(second && second != first);
        QVERIFY(desktop.icon->systemTrayIcon()->contextMenu() == second);
        // Delivers pending deleteLater() requests now, without running the event loop. A proxy
        // click rebuilds the menu while the old one is still reporting that click, so the old menu
        // cannot simply be deleted on the spot.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QVERIFY(second);

        // A node name is shown as it is: "&" is no shortcut marker.
        QAction *tokyo = findAction(second, trayitem::kNodePrefix + kNodes[1]);
        QVERIFY(tokyo);
        // Qt draws "&&" as a single "&", while a lone one would vanish and mark a shortcut. Only
        // the text is escaped: the id used for the lookup above keeps the name unchanged.
        QCOMPARE(tokyo->text(), QStringLiteral("JP: Tokyo && Osaka"));
        QVERIFY(tokyo->isChecked());

        // Refreshing the labels also builds a new menu, so action pointers taken earlier, such as
        // tokyo, must not be used after it.
        tray.refreshLabels();
        QVERIFY(desktop.menu() != second);
        QCOMPARE(describe(desktop.menu()), describe(tray.menu()));
    }

    void leftClickShowsTheWindow_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("shows");
        QTest::addRow("left click") << int(QSystemTrayIcon::Trigger) << true;
        // Qt opens the context menu by itself, so the service must not react to this reason as
        // well.
        QTest::addRow("right click opens the menu only") << int(QSystemTrayIcon::Context) << false;
        QTest::addRow("double click") << int(QSystemTrayIcon::DoubleClick) << false;
        QTest::addRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
    }

    void leftClickShowsTheWindow()
    {
        QFETCH(int, reason);
        QFETCH(bool, shows);
        Peers peers;
        Desktop desktop;
        TrayService tray(peers.hooks(), desktop.platform());
        tray.init();
        // Drops the "tray-on" that init() recorded.
        peers.calls.clear();
        // Qt signals are public, so the test can emit this one itself and needs no real mouse
        // click on a desktop tray.
        emit desktop.icon->systemTrayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(peers.calls, shows ? QStringList{"show"} : QStringList());

        peers.calls.clear();
        desktop.click(trayitem::kShowWindow);
        QCOMPARE(peers.calls, QStringList{"show"});
    }

    void withoutDesktopTrayTheWindowStaysReachable()
    {
        // An old warning from another test would otherwise satisfy the log check below.
        LogBuffer::instance().clear();
        Peers peers;
        Desktop desktop;
        desktop.available = false;
        TrayService tray(peers.hooks(), desktop.platform());
        tray.init();
        QVERIFY(!tray.initialized());
        QCOMPARE(desktop.created, 0);
        // The missing tray is reported too, not only logged; the window hooks depend on this to
        // choose between hiding and minimising.
        QCOMPARE(peers.calls, QStringList{"tray-off"});
        QVERIFY(logged(
            LogLevel::Warning, QStringLiteral("[Tray] system tray not available; closing the window minimises it")));

        tray.updateState(kNodes, true, kNodes[0], true, false);
        QCOMPARE(tray.state(), TrayState{});
        // With no icon there is nothing to take down, so no second "tray-off" may be reported.
        tray.destroy();
        QCOMPARE(peers.calls, QStringList{"tray-off"});

        // A tray that turns up later is used by the next bootstrap run.
        desktop.available = true;
        tray.init();
        QVERIFY(tray.initialized());
        // The earlier failed init() does not block a later one; the change of state is announced
        // once.
        QCOMPARE(peers.calls, QStringList({"tray-off", "tray-on"}));
    }

    void windowHidesOnCloseOnlyWhileAnIconExists()
    {
        QQuickWindow window;
        DesktopWindow desktopWindow;
        desktopWindow.attach(&window);
        // What the client does with the close button: StartupApp::onWindowClose.
        connect(&desktopWindow, &DesktopWindow::closeRequested, &desktopWindow, &DesktopWindow::minimizeToTray);
        window.show();

        Desktop desktop;
        desktop.available = false;
        TrayService tray(trayWindowHooks(desktopWindow), desktop.platform());
        // Reports "no tray" to the window, so minimizeToTray() has to minimise and not hide.
        tray.init();
        window.close();
        QVERIFY(window.isVisible()); // minimised, still on the taskbar
        QVERIFY(window.windowStates() & Qt::WindowMinimized);

        desktop.available = true;
        tray.init();
        // Undoes the minimising first, so that the next close starts from a normal window.
        desktopWindow.showAndRaise();
        QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
        window.close();
        QVERIFY(!window.isVisible()); // only the tray icon brings it back

        // Goes from the icon's signal through the showWindow hook to the window, the only way back
        // once it is hidden.
        emit desktop.icon->systemTrayIcon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(window.isVisible());
        QVERIFY(!(window.windowStates() & Qt::WindowMinimized));

        // Removing the icon must switch closing back to minimising, or the window would be hidden
        // with nothing left to reopen it.
        tray.destroy();
        window.close();
        QVERIFY(window.isVisible());
        QVERIFY(window.windowStates() & Qt::WindowMinimized);

        // Quitting lets the window close for good.
        tray.init();
        desktopWindow.showAndRaise();
        // Counts close requests during quitting. One request would run the connected
        // minimizeToTray() and keep the window alive, so the quit path has to get past the
        // handler.
        QSignalSpy closeRequests(&desktopWindow, &DesktopWindow::closeRequested);
        desktop.click(trayitem::kQuit);
        QVERIFY(!window.isVisible());
        QCOMPARE(closeRequests.size(), 0);
        QVERIFY(!tray.initialized());
    }

    // A client started with the session: set up without showing; the tray keeps it hidden,
    // a desktop without one shows the window after all. Either way the tray brings it back.
    void hiddenStartShowsOnlyTheTray_data()
    {
        QTest::addColumn<bool>("trayAvailable");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    void hiddenStartShowsOnlyTheTray()
    {
        QFETCH(bool, trayAvailable);
        QQuickWindow window;
        DesktopWindow desktopWindow;
        desktopWindow.attach(&window);
        // Must come before setup(), the call that would otherwise show the window.
        desktopWindow.startHidden();
        desktopWindow.setup(QStringLiteral("Corvana"));
        QVERIFY(!window.isVisible());
        QVERIFY(desktopWindow.isHidden());
        QCOMPARE(window.title(), QStringLiteral("Corvana"));

        Desktop desktop;
        desktop.available = trayAvailable;
        TrayService tray(trayWindowHooks(desktopWindow), desktop.platform());
        // The decision falls here: a tray leaves the window hidden, while a missing one makes the
        // hook show it, since nothing else could.
        tray.init();
        QCOMPARE(window.isVisible(), !trayAvailable);
        QCOMPARE(desktopWindow.isHidden(), trayAvailable);
        if (trayAvailable) {
            emit desktop.icon->systemTrayIcon()->activated(QSystemTrayIcon::Trigger);
            QVERIFY(window.isVisible());
            QVERIFY(!desktopWindow.isHidden());
        }
        // Only the first set-up of the run starts hidden.
        window.hide();
        // The window was hidden by hand just before, so it can only be visible again because this
        // second setup() showed it.
        desktopWindow.setup(QStringLiteral("Corvana"));
        QVERIFY(window.isVisible());
    }

    void proxyClicksWaitForTheRebuildGuard()
    {
        Peers peers;
        Desktop desktop;
        int proxyChanges = 0;
        int tunRequests = 0;
        // A clock moved by hand. The guard's edges can then be tested exactly, without waiting.
        qint64 now = 0;
        TrayService tray(peers.hooks(), desktop.platform(), TrayTimings{300, [&] { return now; }});
        tray.onSystemProxyChanged = [&](bool) { ++proxyChanges; };
        tray.onTunToggleRequested = [&](bool) { ++tunRequests; };
        tray.init();
        // Builds a menu at time 0, so with a length of 300 the guard holds for times 0 to 299.
        tray.updateState(kNodes, true, kNodes[0], false, false);
        peers.calls.clear();
        QVERIFY(tray.rebuilding());

        QPointer<QMenu> menu = desktop.menu();
        desktop.click(trayitem::kSystemProxy);
        desktop.click(trayitem::kEnhancedMode);
        QVERIFY(peers.calls.isEmpty());
        QCOMPARE(proxyChanges, 0);
        QCOMPARE(tunRequests, 0);
        QVERIFY(!tray.systemProxyOn());
        // A guarded click must not rebuild the menu either; a rebuild would restart the guard and
        // keep it from running out.
        QVERIFY(desktop.menu() == menu);
        // The ignored click leaves the check box as the state says.
        QCOMPARE(describe(desktop.menu()), describe(tray.menu()));

        // Node clicks are not guarded.
        desktop.click(trayitem::kNodePrefix + kNodes[2]);
        QCOMPARE(peers.calls, QStringList{"switch:US 02"});
        // The node click went through at time 0, with the guard still active.
        QCOMPARE(tray.selectedNode(), kNodes[2]);

        peers.calls.clear();
        // The clock has stood at 0 until now, so 299 is the last moment inside the guard and 300
        // the first one outside.
        now += 299;
        QVERIFY(tray.rebuilding());
        now += 1;
        QVERIFY(!tray.rebuilding());
        desktop.click(trayitem::kSystemProxy);
        QCOMPARE(peers.calls, QStringList{"set-proxy"});
        QCOMPARE(proxyChanges, 1);
        QVERIFY(tray.systemProxyOn());
        QVERIFY(tray.rebuilding()); // the toggle rebuilt the menu
        QVERIFY(findAction(desktop.menu(), trayitem::kSystemProxy)->isChecked());

        // The proxy click at 300 rebuilt the menu and started a new guard, which ends at 600, the
        // time reached here.
        now += 300;
        QVERIFY(!tray.rebuilding());
        desktop.click(trayitem::kEnhancedMode);
        QCOMPARE(tunRequests, 1);
    }

    void guardRunsFromTheNewestRebuild()
    {
        Peers peers;
        Desktop desktop;
        qint64 now = 0;
        TrayService tray(peers.hooks(), desktop.platform(), TrayTimings{1000, [&] { return now; }});
        tray.init();
        tray.updateState({}, true, std::nullopt, false, false);
        peers.calls.clear();
        now = 700;
        // The first rebuild at 0 guards until 1000, this one at 700 until 1700. At 1200 a guard
        // counted from the first would be over, so the ignored click shows that the newest rebuild
        // counts.
        tray.updateState({}, true, std::nullopt, false, true);
        now = 1200; // past the first rebuild's window, inside the second's
        QVERIFY(tray.rebuilding());
        desktop.click(trayitem::kSystemProxy);
        QVERIFY(peers.calls.isEmpty());
        QVERIFY(!tray.systemProxyOn());
        now = 1700;
        QVERIFY(!tray.rebuilding());
        desktop.click(trayitem::kSystemProxy);
        QCOMPARE(peers.calls, QStringList{"set-proxy"});
    }

    void toggleSystemProxy_data()
    {
        QTest::addColumn<bool>("wasOn");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("call");
        QTest::addRow("switch on") << false << false << "set-proxy";
        QTest::addRow("switch off") << true << false << "clear-proxy";
        QTest::addRow("switching on fails") << false << true << "set-proxy";
        QTest::addRow("switching off fails") << true << true << "clear-proxy";
    }

    void toggleSystemProxy()
    {
        QFETCH(bool, wasOn);
        QFETCH(bool, fails);
        QFETCH(QString, call);
        LogBuffer::instance().clear();
        Peers peers;
        // Both flags can be set together because wasOn decides which hook runs: set-proxy from
        // off, clear-proxy from on.
        peers.failSet = peers.failClear = fails;
        Desktop desktop;
        // No clock is passed here, so real time has to go by; the short guard keeps the
        // QTRY_VERIFY wait small.
        TrayService tray(peers.hooks(), desktop.platform(), TrayTimings{10, {}});
        QList<bool> reported;
        tray.onSystemProxyChanged = [&](bool on) { reported << on; };
        tray.init();
        tray.updateState(kNodes, true, kNodes[0], wasOn, false);
        QTRY_VERIFY(!tray.rebuilding());
        peers.calls.clear();
        // A copy of the model and a watch on the QMenu, to show later that a failure left both
        // untouched.
        const Menu before = tray.menu();
        QPointer<QMenu> menuBefore = desktop.menu();

        desktop.click(trayitem::kSystemProxy);
        QCOMPARE(peers.calls, QStringList{call});
        if (fails) {
            // A failed hook leaves the state alone, skips the callback and builds no new menu. The
            // check mark that Qt flipped on the click therefore has to be set back on the existing
            // action.
            QCOMPARE(tray.systemProxyOn(), wasOn);
            QVERIFY(reported.isEmpty());
            QCOMPARE(tray.menu(), before);
            QVERIFY(desktop.menu() == menuBefore);
            QCOMPARE(findAction(desktop.menu(), trayitem::kSystemProxy)->isChecked(), wasOn);
            QVERIFY(logged(LogLevel::Warning,
                QStringLiteral("[Tray] toggle system proxy failed: ")
                    + (wasOn ? QStringLiteral("registry locked") : QStringLiteral("proxy refused"))));
        } else {
            QCOMPARE(tray.systemProxyOn(), !wasOn);
            // Comparing the whole list shows that the callback ran exactly once and got the new
            // state, not the old one.
            QCOMPARE(reported, QList<bool>{!wasOn});
            QCOMPARE(findAction(desktop.menu(), trayitem::kSystemProxy)->isChecked(), !wasOn);
            // Success leaves no log entry from the tray.
            QVERIFY(!anyTrayEvent());
        }
        // Everything else is as it was.
        QCOMPARE(tray.selectedNode(), kNodes[0]);
        QVERIFY(!tray.tunOn());
    }

    void enhancedModeOnlyAsks_data()
    {
        QTest::addColumn<bool>("tunOn");
        QTest::addRow("off asks for on") << false;
        QTest::addRow("on asks for off") << true;
    }

    void enhancedModeOnlyAsks()
    {
        QFETCH(bool, tunOn);
        Peers peers;
        Desktop desktop;
        TrayService tray(peers.hooks(), desktop.platform(), TrayTimings{10, {}});
        QList<bool> requested;
        tray.onTunToggleRequested = [&](bool on) { requested << on; };
        tray.init();
        tray.updateState({}, true, std::nullopt, false, tunOn);
        QTRY_VERIFY(!tray.rebuilding());
        peers.calls.clear();
        QPointer<QMenu> menu = desktop.menu();

        desktop.click(trayitem::kEnhancedMode);
        // The click passes on the opposite of the current mode as a request and changes nothing
        // itself. With tunOn true it asks for false, while tunOn() and the check mark stay true
        // until a new state is pushed.
        QCOMPARE(requested, QList<bool>{!tunOn});
        QCOMPARE(tray.tunOn(), tunOn);
        QVERIFY(peers.calls.isEmpty());
        QVERIFY(desktop.menu() == menu);
        // Qt flipped the box on the click, so it must have been put back on the same menu.
        QCOMPARE(findAction(desktop.menu(), trayitem::kEnhancedMode)->isChecked(), tunOn);

        // The home tab switches the mode and pushes the result.
        tray.updateState({}, true, std::nullopt, false, !tunOn);
        // Only this push changes the check mark.
        QCOMPARE(findAction(desktop.menu(), trayitem::kEnhancedMode)->isChecked(), !tunOn);
    }

    void switchNode_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addRow("switched") << false;
        QTest::addRow("failed switch keeps the old node") << true;
    }

    void switchNode()
    {
        QFETCH(bool, fails);
        LogBuffer::instance().clear();
        Peers peers;
        peers.failSwitch = fails;
        Desktop desktop;
        TrayService tray(peers.hooks(), desktop.platform());
        QStringList reported;
        tray.onNodeSwitched = [&](const QString &name) { reported << name; };
        tray.init();
        tray.updateState(kNodes, true, kNodes[0], true, false);
        peers.calls.clear();

        // No wait is needed although the menu was built just now, since node clicks pass the
        // guard.
        desktop.click(trayitem::kNodePrefix + kNodes[1]);
        QCOMPARE(peers.calls, QStringList{QStringLiteral("switch:JP: Tokyo & Osaka")});
        // The previous node stays selected if the switch fails.
        const QString checked = fails ? kNodes[0] : kNodes[1];
        QCOMPARE(tray.selectedNode(), checked);
        // Looks at all nodes, so exactly one may be checked: the old mark has to go when the new
        // one appears. Actions are looked up again because the menu may have been rebuilt.
        for (const QString &node : kNodes)
            QCOMPARE(findAction(desktop.menu(), trayitem::kNodePrefix + node)->isChecked(), node == checked);
        QCOMPARE(reported, fails ? QStringList() : QStringList{kNodes[1]});
        QCOMPARE(logged(LogLevel::Warning, QStringLiteral("[Tray] switch node failed: selector not found")), fails);
        QVERIFY(tray.systemProxyOn());
    }

    void callbacksAreCalledOnlyWhileSet()
    {
        Peers peers;
        Desktop desktop;
        TrayService tray(peers.hooks(), desktop.platform(), TrayTimings{10, {}});
        tray.init();
        tray.updateState(kNodes, true, kNodes[0], false, false);
        // Proxy and enhanced mode clicks are ignored while the guard runs, and each proxy click
        // restarts it. Without this wait before them, clicks would be lost and the count of 3
        // would not be reached.
        auto settle = [&] { QTRY_VERIFY(!tray.rebuilding()); };

        // Empty slots: the actions still work.
        settle();
        desktop.click(trayitem::kSystemProxy);
        desktop.click(trayitem::kNodePrefix + kNodes[2]);
        settle();
        desktop.click(trayitem::kEnhancedMode);
        QVERIFY(tray.systemProxyOn());
        QCOMPARE(tray.selectedNode(), kNodes[2]);

        int calls = 0;
        tray.onSystemProxyChanged = [&](bool) { ++calls; };
        tray.onTunToggleRequested = [&](bool) { ++calls; };
        tray.onNodeSwitched = [&](const QString &) { ++calls; };
        settle();
        desktop.click(trayitem::kSystemProxy);
        desktop.click(trayitem::kNodePrefix + kNodes[0]);
        settle();
        desktop.click(trayitem::kEnhancedMode);
        // One call from each of the three callbacks.
        QCOMPARE(calls, 3);

        // The home tab empties them when it closes.
        tray.onSystemProxyChanged = nullptr;
        tray.onTunToggleRequested = nullptr;
        tray.onNodeSwitched = nullptr;
        settle();
        desktop.click(trayitem::kSystemProxy);
        desktop.click(trayitem::kNodePrefix + kNodes[1]);
        settle();
        desktop.click(trayitem::kEnhancedMode);
        // Still 3 after the slots were emptied, though the actions themselves went on working.
        QCOMPARE(calls, 3);
        QVERIFY(tray.systemProxyOn()); // off, then on again
        QCOMPARE(tray.selectedNode(), kNodes[1]);
    }

    void tooltip_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<bool>("tun");
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<QString>("expected");
        // The stored name of the automatic group. It stays the same in all languages as the node's
        // identity, while the tooltip and the menu show a translated name for it.
        const std::optional<QString> automatic = QStringLiteral("自动选择（推荐）");
        // A node is selected here, yet the stopped tooltip has no node line.
        QTest::addRow("stopped") << "en_US" << false << false << false << automatic
                                 << QStringLiteral("Velorin\nNot connected");
        QTest::addRow("system proxy on the automatic group")
            << "en_US" << true << true << false << automatic
            << QStringLiteral("Velorin\nConnected through the system proxy\nNode: Automatic");
        // Proxy and enhanced mode are both on, and the tooltip names enhanced mode: it takes
        // precedence.
        QTest::addRow("enhanced mode on a node")
            << "en_US" << true << true << true << std::optional(kNodes[1])
            << QStringLiteral("Velorin\nConnected in enhanced mode\nNode: JP: Tokyo & Osaka");
        // With no selection the node line reads the same as for the automatic group.
        QTest::addRow("running without proxy, nothing chosen yet")
            << "en_US" << true << false << false << std::optional<QString>()
            << QStringLiteral("Velorin\nReady, system proxy off\nNode: Automatic");
        QTest::addRow("Japanese") << "ja_JP" << true << true << false << automatic
                                  << QStringLiteral("Velorin\nシステムプロキシで接続中\nノード：自動選択");
    }
    void tooltip()
    {
        QFETCH(QString, locale);
        QFETCH(bool, running);
        QFETCH(bool, proxy);
        QFETCH(bool, tun);
        QFETCH(std::optional<QString>, selected);
        QFETCH(QString, expected);
        // Created before the tray, so its translator is in place when init() and updateState()
        // build the texts.
        test::LocalizedPrefs fixture(locale);
        Peers peers;
        Desktop desktop;
        TrayService tray(peers.hooks(), desktop.platform());
        tray.init();
        QList<QString> nodes = kNodes;
        // Put first because the checks below read the submenu's first child.
        nodes.prepend(QStringLiteral("自动选择（推荐）"));
        tray.updateState(nodes, running, selected, proxy, tun);
        QCOMPARE(desktop.icon->systemTrayIcon()->toolTip(), expected);
        // The automatic group reads by its translated name in the node menu too.
        if (running) {
            const TrayMenuItem &submenu = *std::find_if(tray.menu().begin(), tray.menu().end(),
                [](const TrayMenuItem &item) { return item.id == trayitem::kNodeSubmenu; });
            QCOMPARE(submenu.children.first().label,
                locale == "ja_JP" ? QStringLiteral("自動選択") : QStringLiteral("Automatic"));
            // Only the label is translated. The id keeps the stored name, the part after "node:"
            // that identifies the node whatever the language.
            QCOMPARE(submenu.children.first().id, QStringLiteral("node:自动选择（推荐）"));
        }
    }

    void labelsFollowTheLanguage()
    {
        test::LocalizedPrefs fixture;
        Localization &localization = fixture.localization();

        Peers peers;
        Desktop desktop;
        TrayService tray(peers.hooks(), desktop.platform());
        // setLocale() emits the signal in the same thread, so refreshLabels() has run by the time
        // it returns and the labels can be checked at once.
        connect(&localization, &Localization::localeChanged, &tray, &TrayService::refreshLabels);
        tray.init();
        tray.updateState(kNodes, true, kNodes[2], true, false);
        // Holds ids and check marks but no labels, so it must stay the same across the language
        // change.
        const QStringList shape = describe(tray.menu());

        // Reads the expected texts from the translation files, so rewording one does not break the
        // test. The order follows the menu: window, proxy, enhanced mode, submenu title, nodes,
        // quit.
        auto expectedLabels = [](const QString &locale) {
            const auto texts = JsonTranslator::readFile(
                Localization::kTranslationsDir + QLatin1Char('/') + locale + QStringLiteral(".json"));
            QStringList out{texts.value(QStringLiteral("tray.show_window")),
                texts.value(QStringLiteral("tray.system_proxy")), texts.value(QStringLiteral("tray.enhanced_mode")),
                texts.value(QStringLiteral("tray.node_submenu"))};
            // Node names are data and stay the same in each language.
            out << kNodes << texts.value(QStringLiteral("tray.quit"));
            return out;
        };
        QCOMPARE(labels(tray.menu()), expectedLabels(QStringLiteral("en")));
        // A fixed word on purpose: if the file could not be read, the expected texts would be
        // empty, and comparing against them alone would prove little.
        QCOMPARE(findAction(desktop.menu(), trayitem::kQuit)->text(), QStringLiteral("Quit"));

        localization.setLocale(QStringLiteral("ja"));
        QCOMPARE(labels(tray.menu()), expectedLabels(QStringLiteral("ja")));
        // Makes sure the two languages really differ, so the match above cannot come from labels
        // that never changed.
        QVERIFY(labels(tray.menu()) != expectedLabels(QStringLiteral("en")));
        QCOMPARE(describe(tray.menu()), shape);
        QCOMPARE(describe(desktop.menu()), shape);
        QCOMPARE(findAction(desktop.menu(), trayitem::kQuit)->text(), expectedLabels(QStringLiteral("ja")).last());
    }

    void quit_data()
    {
        QTest::addColumn<bool>("clearFails");
        QTest::addColumn<bool>("stopFails");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("clean") << false << false << QStringList{"tray-off", "clear-proxy", "stop-core", "quit"};
        // The proxy reset is best effort: its failure stops neither the core shutdown nor the
        // exit.
        QTest::addRow("proxy reset failure is ignored")
            << true << false << QStringList{"tray-off", "clear-proxy", "stop-core", "quit"};
        // "show" takes the place of "quit". The icon is already gone by then, so the window has to
        // come back or the running client could not be reached.
        QTest::addRow("core that will not stop keeps the client open")
            << false << true << QStringList{"tray-off", "clear-proxy", "stop-core", "show"};
    }

    void quit()
    {
        QFETCH(bool, clearFails);
        QFETCH(bool, stopFails);
        QFETCH(QStringList, expected);
        LogBuffer::instance().clear();
        Peers peers;
        peers.failClear = clearFails;
        peers.failStop = stopFails;
        Desktop desktop;
        TrayService tray(peers.hooks(), desktop.platform());
        // Lets the clear-proxy hook see whether the icon still exists when it runs.
        peers.tray = &tray;
        tray.init();
        tray.updateState(kNodes, true, kNodes[0], true, true);
        peers.calls.clear();

        // Chosen from the menu, so the icon goes away while its own menu is reporting the click.
        desktop.click(trayitem::kQuit);
        QCOMPARE(peers.calls, expected);
        QVERIFY(!tray.initialized());
        QVERIFY(tray.menu().isEmpty());
        // The icon may still be waiting for deleteLater() because its own menu started the quit;
        // the QPointer is certain to be null only after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!desktop.icon);
        QCOMPARE(logged(LogLevel::Warning, QStringLiteral("[Tray] quit failed: core would not stop")), stopFails);
        tray.destroy(); // safe again
        // Calling destroy() after the quit repeats neither "tray-off" nor any other hook.
        QCOMPARE(peers.calls, expected);
    }

    void shippedIconIsReadable()
    {
        // Reading .ico files needs Qt's ICO image plugin, so this also fails where the plugin is
        // not available.
        QImageReader ico(QStringLiteral(":/assets/tray_icon.ico"));
        QVERIFY(ico.canRead());
        QList<int> sizes;
        QImage small;
        // An .ico file holds several images, and jumpToImage() picks the one that the next read()
        // returns.
        for (int i = 0; i < ico.imageCount(); ++i) {
            QVERIFY(ico.jumpToImage(i));
            const QImage image = ico.read();
            QVERIFY2(!image.isNull(), qPrintable(ico.errorString()));
            QCOMPARE(image.width(), image.height());
            sizes << image.width();
            // Kept for the pixel checks below, whose coordinates fit the 16 pixel image only.
            if (image.width() == 16)
                small = image;
        }
        for (int size : {16, 32, 48, 256})
            QVERIFY2(sizes.contains(size), qPrintable(QString::number(size)));
        // Opaque brand colour at the badge's left edge, transparent in the corner.
        const QColor edge = small.pixelColor(1, 8);
        QCOMPARE(edge.alpha(), 255);
        // Leaves room for small rounding differences in the image: red 0x42 is 66, so 59 to 73
        // pass.
        QVERIFY(qAbs(edge.red() - 0x42) < 8 && qAbs(edge.green() - 0x13) < 8 && qAbs(edge.blue() - 0xb2) < 8);
        QCOMPARE(small.pixelColor(0, 0).alpha(), 0);

        const QImage png(QStringLiteral(":/assets/tray_icon.png"));
        QCOMPARE(png.size(), QSize(64, 64));
        QVERIFY(!QtTrayIcon::appIcon().isNull());
    }
};

QTEST_MAIN(TestTrayService)
#include "tst_tray_service.moc"
