// The client's window driven from the keyboard alone: the Tab chain of the sign-in screen and
// of the dashboard's tabs, what Space, Enter and Escape do, and when the focus ring shows.
// It runs the client's own window (ClientContext) against the mock panel, in a private home.

#include "app/application.h"
#include "app/desktop_window.h"
#include "app/startup_app.h"
#include "screens/auth/login_state.h"
#include "screens/dash/dashboard_state.h"
#include "screens/dash/home/home_page_state.h"
#include "screens/dash/purchase/purchase_page_state.h"
#include "screens/dash/settings/settings_page_state.h"
#include "services/localization.h"
#include "services/panel_access.h"
#include "support/mock_panel_process.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(CorvanaPlugin)

using namespace corvana;
using namespace corvana::test;

namespace {

struct Stop
{
    QPointer<QQuickItem> item;
    QString name;
    QRectF box; // in window coordinates, when it took focus
};

QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(QAccessible::Name) : QString();
}

QRectF windowBox(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QQuickItem *findItemIn(QQuickItem *item, const QString &name)
{
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItemIn(child, name))
            return found;
    }
    return nullptr;
}

// The visible item of that name, wherever it hangs in the window (pages, tabs, sheets).
QQuickItem *findItem(QQuickWindow *window, const QString &name)
{
    return findItemIn(window->contentItem(), name);
}

} // namespace

class TestKeyboardNavigation : public QObject
{
    Q_OBJECT

    MockPanelProcess m_panel;
    std::unique_ptr<ClientContext> m_context;
    QQuickWindow *m_window = nullptr;

    QQuickItem *focused() const { return m_window->activeFocusItem(); }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_window, key, modifiers);
        QCoreApplication::processEvents();
    }

    // Gives `start` keyboard focus, presses Tab until focus comes back round to it, and
    // returns each stop on the way, `start` last.
    QList<Stop> walkFrom(QQuickItem *start, int limit = 80)
    {
        QList<Stop> stops;
        start->forceActiveFocus(Qt::TabFocusReason);
        for (int i = 0; i < limit; ++i) {
            press(Qt::Key_Tab);
            QQuickItem *item = focused();
            if (!item)
                break;
            stops.append({item, accessibleName(item), windowBox(item)});
            if (item == start)
                break;
        }
        return stops;
    }

    // Whether the tab's page holds its data from the panel and fetches nothing more.
    bool tabLoaded(int tab) const
    {
        DashboardState &dashboard = m_context->dashboard();
        switch (tab) {
        case 0: {
            const HomePageState *home = dashboard.home();
            return home && home->hasSubscribe() && !home->loading() && !home->refreshing();
        }
        case 1: {
            QObject *loader = m_window->findChild<QObject *>(QStringLiteral("purchaseTab"));
            auto *page = loader ? QQmlProperty::read(loader, QStringLiteral("item")).value<QObject *>() : nullptr;
            const auto *shop = page ? page->findChild<PurchasePageState *>() : nullptr;
            return shop && shop->hasPlans() && !shop->loading();
        }
        case 2: {
            const SettingsPageState *settings = dashboard.settings();
            return settings && !settings->userLoading() && !settings->refreshing();
        }
        default:
            return false;
        }
    }

    // A frame drawn from here on: the layouts the data changed are polished before it is.
    bool frameShown()
    {
        QSignalSpy swapped(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        return swapped.wait(5000);
    }

    // Every stop is on screen, has a name and follows the one before it in reading order.
    void checkChain(const QList<Stop> &stops)
    {
        const QRectF window(0, 0, m_window->width(), m_window->height());
        for (qsizetype i = 0; i < stops.size(); ++i) {
            const Stop &stop = stops[i];
            QVERIFY2(stop.item, "a focused item went away");
            QVERIFY2(stop.item->isVisible(), qPrintable(stop.name));
            QVERIFY2(window.intersects(stop.box), qPrintable(QStringLiteral("off screen: %1").arg(stop.name)));
            QVERIFY2(!stop.name.trimmed().isEmpty(),
                qPrintable(
                    QStringLiteral("no accessible name: %1 #%2").arg(stop.item->metaObject()->className()).arg(i)));
            if (i == 0)
                continue;
            // Both boxes measured now, so a scroll between the two stops does not count.
            const QRectF before = windowBox(stops[i - 1].item);
            const QRectF now = windowBox(stop.item);
            const bool sameRow = now.top() < before.bottom() - 2 && now.bottom() > before.top() + 2;
            const bool below = now.top() >= before.top() + 2;
            const bool rightward = now.left() >= before.left();
            QVERIFY2(sameRow ? rightward : below,
                qPrintable(QStringLiteral("%1 comes before %2 but is not above or left of it")
                               .arg(stops[i - 1].name, stop.name)));
        }
    }

    // Shift+Tab from the last stop goes back through the same items in reverse.
    void checkBacktab(const QList<Stop> &stops)
    {
        QCOMPARE(focused(), stops.last().item.data());
        for (qsizetype i = stops.size() - 2; i >= 0; --i) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            QVERIFY2(focused() == stops[i].item,
                qPrintable(QStringLiteral("Shift+Tab from %1 should reach %2").arg(stops[i + 1].name, stops[i].name)));
        }
    }

    static QStringList names(const QList<Stop> &stops)
    {
        QStringList out;
        for (const Stop &stop : stops)
            out << stop.name;
        return out;
    }

    // Tab until an item with that accessible name has focus.
    bool tabTo(const QString &name, int limit = 60)
    {
        for (int i = 0; i < limit; ++i) {
            if (focused() && accessibleName(focused()) == name)
                return true;
            press(Qt::Key_Tab);
        }
        return false;
    }

    void signIn()
    {
        m_context->panel().activate(m_panel.base());
        LoginState form(m_context->panel());
        QSignalSpy loggedIn(&form, &LoginState::loggedIn);
        form.handleLogin(QStringLiteral("demo@corvana.test"), QStringLiteral("demo12345"));
        QVERIFY(loggedIn.wait(10000));
        m_context->startup().showDashboard();
        QTRY_VERIFY(findItem(m_window, QStringLiteral("tabBar")));
    }

private slots:
    void initTestCase()
    {
        // Seeded nodes on this machine, and the exit-location lookup asking the mock panel,
        // which answers as the geolocation services do: nothing leaves 127.0.0.1.
        QVERIFY(m_panel.start({QStringLiteral("--node-host"), QStringLiteral("127.0.0.1")}));
        ClientSetup setup;
        IpLocationOptions lookup;
        lookup.primaryBase = QUrl(m_panel.base());
        lookup.fallbackBase = QUrl(m_panel.base());
        setup.ipLocation = lookup;
        m_context = std::make_unique<ClientContext>(std::move(setup));
        QVERIFY(m_context->load(QStringLiteral("en")));
        m_context->localization().setLocale(QStringLiteral("en"));
        m_window = m_context->window();
        QVERIFY(m_window);
        m_window->resize(DesktopWindow::kSize);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_window->requestActivate();
    }

    void cleanupTestCase()
    {
        if (m_context && m_context->startup().screenState() == StartupApp::Auth)
            m_context->dashboard().close();
        m_context.reset();
    }

    // The sign-in screen opens with the e-mail field ready for typing, and what was typed
    // there is already filled in on the reset screen.
    void signInStartsInTheEmailFieldAndLendsItToReset()
    {
        m_context->startup().showSignIn();
        QTRY_VERIFY(findItem(m_window, QStringLiteral("emailField")));
        QQuickItem *email = findItem(m_window, QStringLiteral("emailField"));
        QTRY_VERIFY(focused() && email->isAncestorOf(focused()));
        for (const char c : QByteArrayLiteral("demo@corvana.test"))
            QTest::keyClick(m_window, c);
        QCOMPARE(email->property("text").toString(), QStringLiteral("demo@corvana.test"));
        QVERIFY(tabTo(QStringLiteral("Forgot your password?")));
        press(Qt::Key_Return);
        QTRY_VERIFY(findItem(m_window, QStringLiteral("resetEmailField")));
        QCOMPARE(findItem(m_window, QStringLiteral("resetEmailField"))->property("text").toString(),
            QStringLiteral("demo@corvana.test"));
        QVERIFY(tabTo(QStringLiteral("Back")));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!findItem(m_window, QStringLiteral("resetEmailField")));
        email->setProperty("text", QString());
    }

    void signInScreenTabChain()
    {
        m_context->startup().showSignIn();
        QTRY_VERIFY(findItem(m_window, QStringLiteral("emailField")));
        QQuickItem *mainButton = findItem(m_window, QStringLiteral("mainButton"));
        QVERIFY(mainButton);
        const QList<Stop> stops = walkFrom(mainButton);
        QCOMPARE(stops.last().item.data(), mainButton);
        checkChain(stops);
        QCOMPARE(names(stops),
            QStringList({QStringLiteral("Email address"), QStringLiteral("Password"), QStringLiteral("Show password"),
                QStringLiteral("No account yet? Create one"), QStringLiteral("Forgot your password?"),
                QStringLiteral("Sign in")}));
        checkBacktab(stops);
    }

    void eyeButtonTogglesWithSpaceAndRenames()
    {
        QVERIFY(tabTo(QStringLiteral("Show password")));
        press(Qt::Key_Space);
        QCOMPARE(accessibleName(focused()), QStringLiteral("Hide password"));
        press(Qt::Key_Return);
        QCOMPARE(accessibleName(focused()), QStringLiteral("Show password"));
    }

    void registerLinkOpensWithEnterAndEscapeReturns()
    {
        QVERIFY(tabTo(QStringLiteral("No account yet? Create one")));
        press(Qt::Key_Return);
        QTRY_VERIFY(findItem(m_window, QStringLiteral("inviteField")));
        QVERIFY(tabTo(QStringLiteral("Back")));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!findItem(m_window, QStringLiteral("inviteField")));
        // Back where the user left off, with the ring, since the keyboard brought it there.
        QTRY_COMPARE(accessibleName(focused()), QStringLiteral("No account yet? Create one"));
        QVERIFY(focused()->property("keyboardFocus").toBool());
    }

    void dashboardTabChains_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("mustInclude");
        // clang-format off
        QTest::addRow("home") << 0 << QStringList{QStringLiteral("Home"), QStringLiteral("Shop"), QStringLiteral("Settings")};
        QTest::addRow("shop") << 1 << QStringList{QStringLiteral("Shop")};
        QTest::addRow("settings") << 2 << QStringList{QStringLiteral("My orders"), QStringLiteral("Change password"),
            QStringLiteral("Theme"), QStringLiteral("Language"), QStringLiteral("Routing mode"),
            QStringLiteral("Advanced settings"), QStringLiteral("Website"), QStringLiteral("Check for updates"),
            QStringLiteral("Log out"), QStringLiteral("Settings")};
        // clang-format on
    }

    void dashboardTabChains()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, mustInclude);
        if (m_context->startup().screenState() != StartupApp::Auth)
            signIn();
        m_context->dashboard().selectTab(tab);
        QTRY_COMPARE(m_context->dashboard().currentIndex(), tab);
        // The chain a user meets is the one over the tab's data, laid out.
        QTRY_VERIFY_WITH_TIMEOUT(tabLoaded(tab), 15000);
        QVERIFY(frameShown());
        // From the last button of the tab bar the chain runs through the page from the top,
        // then along the tab bar.
        QQuickItem *lastTab = findItem(m_window, QStringLiteral("tab2"));
        QVERIFY(lastTab);
        const QList<Stop> page = walkFrom(lastTab);
        QVERIFY2(page.size() > 3 && page.last().item == lastTab, "the tab bar was not reached again");
        QCOMPARE(page[page.size() - 3].item.data(), findItem(m_window, QStringLiteral("tab0")));
        checkChain(page);
        // Nothing the keyboard reaches on the page hides under the floating tab bar.
        const qreal barTop = windowBox(findItem(m_window, QStringLiteral("tabBar"))).top();
        for (qsizetype i = 0; i + 3 < page.size(); ++i)
            QVERIFY2(page[i].box.bottom() <= barTop + 1,
                qPrintable(QStringLiteral("under the tab bar: %1").arg(page[i].name)));
        for (const QString &name : mustInclude)
            QVERIFY2(names(page).contains(name),
                qPrintable(QStringLiteral("%1 not reachable in %2").arg(name, names(page).join(QLatin1String(" | ")))));
        checkBacktab(page);
    }

    void arrowsWalkTheTabBar()
    {
        QQuickItem *home = findItem(m_window, QStringLiteral("tab0"));
        QVERIFY(home);
        m_context->dashboard().selectTab(0);
        home->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Right);
        QCOMPARE(m_context->dashboard().currentIndex(), 1);
        QCOMPARE(accessibleName(focused()), QStringLiteral("Shop"));
        press(Qt::Key_Left);
        press(Qt::Key_Left);
        QCOMPARE(m_context->dashboard().currentIndex(), 2);
        QCOMPARE(accessibleName(focused()), QStringLiteral("Settings"));
    }

    void enterOpensARowAndSpaceFlipsItsSwitch()
    {
        m_context->dashboard().selectTab(2);
        QTRY_COMPARE(m_context->dashboard().currentIndex(), 2);
        QQuickItem *settingsTab = findItem(m_window, QStringLiteral("tab2"));
        QVERIFY(settingsTab);
        settingsTab->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(tabTo(QStringLiteral("Advanced settings")));
        QQuickItem *row = focused();
        press(Qt::Key_Return);
        QTRY_VERIFY(findItem(m_window, QStringLiteral("allowLanSwitch")));
        QVERIFY(tabTo(QStringLiteral("Allow LAN connections")));
        QQuickItem *lanSwitch = focused();
        QCOMPARE(lanSwitch->objectName(), QStringLiteral("allowLanSwitch"));
        const bool before = lanSwitch->property("checked").toBool();
        press(Qt::Key_Space);
        QTRY_COMPARE(lanSwitch->property("checked").toBool(), !before);
        press(Qt::Key_Return);
        QTRY_COMPARE(lanSwitch->property("checked").toBool(), before);
        // Escape is the page's back button, and focus goes back to the row that opened it.
        press(Qt::Key_Escape);
        QTRY_VERIFY(!findItem(m_window, QStringLiteral("allowLanSwitch")));
        QTRY_COMPARE(focused(), row);
    }

    void sheetOpensWithEnterAndClosesWithEscape()
    {
        QQuickItem *settingsTab = findItem(m_window, QStringLiteral("tab2"));
        QVERIFY(settingsTab);
        settingsTab->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(tabTo(QStringLiteral("Log out")));
        QQuickItem *row = focused();
        QCOMPARE(row->objectName(), QStringLiteral("logoutRow"));
        press(Qt::Key_Return);
        QTRY_VERIFY(findItem(m_window, QStringLiteral("confirmLogout")));
        // Tab stays inside the sheet.
        for (int i = 0; i < 4; ++i) {
            press(Qt::Key_Tab);
            QVERIFY(focused());
            const QString name = accessibleName(focused());
            QVERIFY2(name == QStringLiteral("Log out") || name == QStringLiteral("Cancel"), qPrintable(name));
        }
        press(Qt::Key_Escape);
        QTRY_VERIFY(!findItem(m_window, QStringLiteral("confirmLogout")));
        QTRY_COMPARE(focused(), row);
    }

    void focusRingShowsOnlyForKeyboardFocus()
    {
        QQuickItem *settingsTab = findItem(m_window, QStringLiteral("tab2"));
        QVERIFY(settingsTab);
        settingsTab->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(tabTo(QStringLiteral("My orders")));
        QQuickItem *orders = focused();
        QVERIFY(orders->property("keyboardFocus").toBool());

        // The ring moves on with the next Tab …
        press(Qt::Key_Tab);
        QQuickItem *next = focused();
        QVERIFY(next->property("keyboardFocus").toBool());
        QVERIFY(!orders->property("keyboardFocus").toBool());
        // … and a press of the mouse on the orders row takes the focus back without one.
        const QPointF centre = windowBox(orders).center();
        QTest::mousePress(m_window, Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(focused(), orders);
        QVERIFY(!orders->property("keyboardFocus").toBool());
        QVERIFY(!next->property("keyboardFocus").toBool());
        // Dragging away before the release cancels the tap, so no page opens.
        QTest::mouseMove(m_window, QPoint(2, 2));
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!findItem(m_window, QStringLiteral("ordersList")));

        // Focus handed over by the program after a click shows no ring either …
        orders->forceActiveFocus(Qt::OtherFocusReason);
        QVERIFY(!orders->property("keyboardFocus").toBool());
        // … while the next Tab does.
        press(Qt::Key_Tab);
        QVERIFY(focused()->property("keyboardFocus").toBool());
    }

    // The home cards exist once each and move between the columns as the window changes
    // shape; in every shape Tab still walks them in reading order.
    void homeCardsFollowTheWindowShape()
    {
        if (m_context->startup().screenState() != StartupApp::Auth)
            signIn();
        m_context->dashboard().selectTab(0);
        QTRY_COMPARE(m_context->dashboard().currentIndex(), 0);
        QObject *loader = m_window->findChild<QObject *>(QStringLiteral("homeTab"));
        QVERIFY(loader);
        QTRY_VERIFY(QQmlProperty::read(loader, QStringLiteral("item")).value<QObject *>());
        auto *home = QQmlProperty::read(loader, QStringLiteral("item")).value<QQuickItem *>();
        QTRY_VERIFY(findItem(m_window, QStringLiteral("noticeCarousel")));
        const QSize original = m_window->size();
        const auto box = [this](const char *name) {
            QQuickItem *item = findItem(m_window, QLatin1String(name));
            return item ? windowBox(item) : QRectF();
        };
        const auto instances = [home](const char *type) {
            int count = 0;
            QList<QQuickItem *> pending{home};
            while (!pending.isEmpty()) {
                QQuickItem *item = pending.takeLast();
                count += QByteArray(item->metaObject()->className()).startsWith(QByteArray(type) + "_QML");
                pending += item->childItems();
            }
            return count;
        };
        struct Shape
        {
            QSize size;
            int layout;
        };
        // Landscape tablet, landscape phone, then portrait again: every card moves at least once.
        for (const Shape &shape : {Shape{{1200, 760}, 1}, Shape{{760, 400}, 2}, Shape{{400, 760}, 0}}) {
            m_window->resize(shape.size);
            QTRY_COMPARE(QQmlProperty::read(home, QStringLiteral("layout")).toInt(), shape.layout);
            for (const char *type : {"NoticeCarousel", "WorldMapCard", "ConnectCard", "NodeSelectorCard",
                     "SubscribeCard", "TabletSubscribeCards"})
                QVERIFY2(instances(type) == 1, type);
            if (shape.layout == 1) {
                // The carousel across both columns, the map card above the switches, the plan
                // cards beside them.
                QTRY_COMPARE(box("noticeCarousel").right(), box("tabletCards").right());
                QCOMPARE(box("noticeCarousel").left(), box("worldMap").left());
                QVERIFY(box("connectCard").top() > box("worldMap").bottom());
                QVERIFY(box("tabletCards").left() > box("connectCard").right());
                QVERIFY(!findItem(m_window, QStringLiteral("subscribeCard")));
            } else if (shape.layout == 2) {
                // Two columns: the carousel and the map, beside the switches and the plan.
                QTRY_VERIFY(box("connectCard").left() > box("worldMap").right());
                QCOMPARE(box("connectCard").top(), box("noticeCarousel").top());
                QVERIFY(box("subscribeCard").top() > box("nodeSelector").bottom());
                QVERIFY(!findItem(m_window, QStringLiteral("tabletCards")));
            } else {
                // The map behind the whole tab, the cards over it in one column.
                QTRY_COMPARE(box("worldMap"), windowBox(home));
                QCOMPARE(box("connectCard").left(), box("noticeCarousel").left());
                QVERIFY(box("connectCard").top() > box("noticeCarousel").bottom());
                QVERIFY(box("subscribeCard").top() > box("nodeSelector").bottom());
            }
            QQuickItem *lastTab = findItem(m_window, QStringLiteral("tab2"));
            QVERIFY(lastTab);
            const QList<Stop> chain = walkFrom(lastTab);
            QVERIFY2(chain.size() > 3 && chain.last().item == lastTab, "the tab bar was not reached again");
            checkChain(chain);
            // The carousel is the first stop of the page, whichever column holds it.
            QVERIFY(home->isAncestorOf(chain.first().item));
            QVERIFY(findItem(m_window, QStringLiteral("noticeCarousel"))->isAncestorOf(chain.first().item));
        }
        m_window->resize(original);
    }

    void windowFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        // clang-format off
        QTest::addRow("roomy screen") << QSize(1920, 1040) << QSize(400, 647);
        QTest::addRow("1080p at double scale") << QSize(960, 510) << QSize(400, 470);
        QTest::addRow("exactly enough") << QSize(400, 687) << QSize(400, 647);
        QTest::addRow("narrow and short") << QSize(360, 400) << QSize(360, 360);
        QTest::addRow("no screen size") << QSize() << QSize(400, 647);
        // clang-format on
    }

    void windowFitsTheScreen()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(DesktopWindow::fittedSize(available), expected);
    }
};

int main(int argc, char *argv[])
{
    // The client keeps its preferences, token and core files under the user's folders; this
    // run gets folders of its own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    ClientContext::prepareProcess();
    QGuiApplication app(argc, argv);
    ClientContext::prepareApplication(app);
    TestKeyboardNavigation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyboard_navigation.moc"
