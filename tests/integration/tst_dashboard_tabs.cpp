// The dashboard's shop and settings tabs are built the first time they are shown and then
// kept: the home tab alone carries neither, and a tab once opened keeps its page (and the
// state in it) across tab switches. A window hidden in the tray unloads its pages and builds
// the one on screen again when it shows, on the same state objects.

#include "app/application.h"
#include "app/hidden_window_release.h"
#include "app/startup_app.h"
#include "screens/dash/dashboard_state.h"
#include "screens/dash/home/home_page_state.h"

#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(CorvanaPlugin)

using namespace corvana;

namespace {

QObject *tabPage(QQuickWindow *window, const QString &tab)
{
    QObject *loader = window->findChild<QObject *>(tab);
    return loader ? QQmlProperty::read(loader, QStringLiteral("item")).value<QObject *>() : nullptr;
}

} // namespace

class TestDashboardTabs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void tabsAreBuiltOnFirstShowAndKept()
    {
        ClientContext context;
        QVERIFY(context.load(QStringLiteral("en_US")));
        context.startup().showDashboard();
        QQuickWindow *window = context.window();
        QTRY_VERIFY(window->findChild<QObject *>(QStringLiteral("homeTab")));
        QTRY_VERIFY(tabPage(window, QStringLiteral("homeTab")));
        QVERIFY(!tabPage(window, QStringLiteral("purchaseTab")));
        QVERIFY(!tabPage(window, QStringLiteral("settingsTab")));

        context.dashboard().selectTab(2);
        QTRY_VERIFY(tabPage(window, QStringLiteral("settingsTab")));
        QObject *settings = tabPage(window, QStringLiteral("settingsTab"));
        QVERIFY(!tabPage(window, QStringLiteral("purchaseTab")));

        context.dashboard().selectTab(1);
        QTRY_VERIFY(tabPage(window, QStringLiteral("purchaseTab")));
        QObject *shop = tabPage(window, QStringLiteral("purchaseTab"));

        // Back on the home tab both pages stay, the same objects as before.
        context.dashboard().selectTab(0);
        QCOMPARE(context.dashboard().currentIndex(), 0);
        QCOMPARE(tabPage(window, QStringLiteral("settingsTab")), settings);
        QCOMPARE(tabPage(window, QStringLiteral("purchaseTab")), shop);
        context.dashboard().selectTab(2);
        QCOMPARE(tabPage(window, QStringLiteral("settingsTab")), settings);
    }

    void hiddenWindowUnloadsPagesAndRebuildsOnShow()
    {
        ClientContext context;
        QVERIFY(context.load(QStringLiteral("en_US")));
        context.startup().showDashboard();
        QQuickWindow *window = context.window();
        window->show();
        QTRY_VERIFY(tabPage(window, QStringLiteral("homeTab")));
        context.dashboard().selectTab(1);
        QTRY_VERIFY(tabPage(window, QStringLiteral("purchaseTab")));
        context.dashboard().selectTab(2);
        QTRY_VERIFY(tabPage(window, QStringLiteral("settingsTab")));
        QObject *settingsBefore = tabPage(window, QStringLiteral("settingsTab"));
        HomePageState *home = context.dashboard().home();
        SettingsPageState *settingsState = context.dashboard().settings();
        QVERIFY(home);

        HiddenWindowRelease *release = context.hiddenWindowRelease();
        QVERIFY(release);
        QSignalSpy released(release, &HiddenWindowRelease::resourcesReleased);
        window->hide();
        QVERIFY(released.wait(10'000));
        QVERIFY(release->released());
        QVERIFY(!tabPage(window, QStringLiteral("homeTab")));
        QVERIFY(!tabPage(window, QStringLiteral("purchaseTab")));
        QVERIFY(!tabPage(window, QStringLiteral("settingsTab")));
        // What the pages show lives on: the same home and settings states, the same tab.
        QCOMPARE(context.dashboard().home(), home);
        QCOMPARE(context.dashboard().settings(), settingsState);
        QCOMPARE(context.dashboard().currentIndex(), 2);

        window->show();
        QVERIFY(!release->released());
        // The tab on screen comes back at once, on the same state; the others when opened.
        QTRY_VERIFY(tabPage(window, QStringLiteral("settingsTab")));
        QVERIFY(tabPage(window, QStringLiteral("settingsTab")) != settingsBefore);
        QVERIFY(!tabPage(window, QStringLiteral("purchaseTab")));
        context.dashboard().selectTab(0);
        QTRY_VERIFY(tabPage(window, QStringLiteral("homeTab")));
        QCOMPARE(QQmlProperty::read(tabPage(window, QStringLiteral("homeTab")), QStringLiteral("home"))
                     .value<HomePageState *>(),
            home);
        context.dashboard().selectTab(1);
        QTRY_VERIFY(tabPage(window, QStringLiteral("purchaseTab")));
    }

    void windowStartedHiddenBuildsNoPageUntilShown()
    {
        ClientContext context;
        QVERIFY(context.load(QStringLiteral("en_US")));
        QQuickWindow *window = context.window();
        HiddenWindowRelease *release = context.hiddenWindowRelease();
        QSignalSpy released(release, &HiddenWindowRelease::resourcesReleased);
        release->startHidden();
        QVERIFY(released.wait(10'000));

        // Signed in while still in the tray: the home state runs, its page waits.
        context.startup().showDashboard();
        QTRY_VERIFY(window->findChild<QObject *>(QStringLiteral("homeTab")));
        QVERIFY(context.dashboard().home());
        QVERIFY(!tabPage(window, QStringLiteral("homeTab")));

        window->show();
        QTRY_VERIFY(tabPage(window, QStringLiteral("homeTab")));
    }

    void windowShownAgainBeforeTheDelayKeepsItsPages()
    {
        ClientContext context;
        QVERIFY(context.load(QStringLiteral("en_US")));
        context.startup().showDashboard();
        QQuickWindow *window = context.window();
        window->show();
        QTRY_VERIFY(tabPage(window, QStringLiteral("homeTab")));
        QObject *page = tabPage(window, QStringLiteral("homeTab"));
        QSignalSpy released(context.hiddenWindowRelease(), &HiddenWindowRelease::releasedChanged);

        window->hide();
        window->show();
        QCoreApplication::processEvents();
        QCOMPARE(released.count(), 0);
        QCOMPARE(tabPage(window, QStringLiteral("homeTab")), page);
    }
};

int main(int argc, char *argv[])
{
    ClientContext::prepareProcess();
    QGuiApplication app(argc, argv);
    ClientContext::prepareApplication(app);
    TestDashboardTabs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dashboard_tabs.moc"
