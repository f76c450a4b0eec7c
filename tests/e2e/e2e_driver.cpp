/*
 * Runs the whole client inside a test process and works its window as a user would. start() brings
 * up the mock panel, the relay on the panel's port, the core's assets and then the client, which
 * is handed an in-memory proxy and keychain so tests can inspect both. Searches walk the visible
 * item tree and poll through QTest::qWaitFor, which keeps events flowing; one that finds nothing
 * leaves its reason in lastFailure. Presses, typing and page changes are built on those searches,
 * so they need a started driver. stop() takes down the client first, then the network and the
 * panel.
 */
#include "e2e/e2e_driver.h"

#include "app/startup_app.h"
#include "config/build_config.h"
#include "screens/dash/dashboard_state.h"
#include "services/api_discovery.h"
#include "services/localization.h"
#include "services/panel_access.h"
#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"
#include "support/core_fixture.h"
#include "support/local_http_server.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace corvana::test {

// Finishes without suspending. The port is kept as text because the snapshot holds strings: port
// 7890 is stored as "7890" and loopbackPort() turns it back into a number. The sets counter lets a
// test tell a repeated set from a single one.
QCoro::Task<> DesktopProxy::set(QString host, int port)
{
    ++sets;
    setting = ProxySnapshot{{{QStringLiteral("mode"), QStringLiteral("manual")}, {QStringLiteral("host"), host},
        {QStringLiteral("port"), QString::number(port)}}};
    co_return;
}

// Writes the same three values that a new DesktopProxy starts with, so a cleared setting equals an
// untouched one. The sets counter stays as it is.
QCoro::Task<> DesktopProxy::clear()
{
    setting = ProxySnapshot{{{QStringLiteral("mode"), QStringLiteral("none")}, {QStringLiteral("host"), QString()},
        {QStringLiteral("port"), QStringLiteral("0")}}};
    co_return;
}

QCoro::Task<std::optional<ProxySnapshot>> DesktopProxy::read()
{
    // g++ 12 moves a member named in co_return, which would empty the desktop's setting.
    const ProxySnapshot current = setting;
    co_return current;
}

// Puts the saved snapshot back whatever the setting holds now; the second snapshot is ignored and
// the answer is always true.
QCoro::Task<bool> DesktopProxy::restore(ProxySnapshot saved, ProxySnapshot)
{
    setting = saved;
    co_return true;
}

std::optional<int> DesktopProxy::loopbackPort(const ProxySnapshot &snapshot) const
{
    if (snapshot.value(QStringLiteral("mode")) != QLatin1String("manual")
        || snapshot.value(QStringLiteral("host")) != QLatin1String("127.0.0.1"))
        return std::nullopt;
    return snapshot.value(QStringLiteral("port")).toInt();
}

QString DesktopProxy::target() const
{
    if (!on())
        return QString();
    return setting.value(QStringLiteral("host")) + QLatin1Char(':') + setting.value(QStringLiteral("port"));
}

// The status tells a missing entry from an empty one: both return empty text, but a stored empty
// string answers Ok and no entry answers NotFound.
QCoro::Task<KeychainReply> MemoryKeychain::read()
{
    KeychainReply reply;
    reply.status = entry ? KeychainReply::Ok : KeychainReply::NotFound;
    reply.text = entry.value_or(QString());
    co_return reply;
}

QCoro::Task<KeychainReply> MemoryKeychain::write(QString text)
{
    entry = text;
    KeychainReply reply;
    reply.status = KeychainReply::Ok;
    co_return reply;
}

QCoro::Task<KeychainReply> MemoryKeychain::remove()
{
    KeychainReply reply;
    // The status has to be taken before the reset, or a removal that did delete something would
    // report NotFound.
    reply.status = entry ? KeychainReply::Ok : KeychainReply::NotFound;
    entry.reset();
    co_return reply;
}

// Call it once per relay: the newConnection handler is attached here and survives cut(), so a
// second call would handle connections twice. restore() reopens the port without it.
bool TcpRelay::listen(quint16 upstreamPort)
{
    m_upstream = upstreamPort;
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { onConnection(); });
    // With m_port still 0 the system picks a free port. The number is stored below so that
    // restore() can claim the same one and the client's address stays valid.
    if (!m_server.listen(QHostAddress::LocalHost, m_port))
        return false;
    m_port = m_server.serverPort();
    return true;
}

void TcpRelay::onConnection()
{
    // One newConnection signal can stand for several waiting clients, so the queue is emptied on
    // each call.
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        auto *upstream = new QTcpSocket(this);
        // Accepted sockets start out as children of the server; both ends of a pair now belong to
        // the relay. The list keeps QPointers, so a socket deleted elsewhere reads as null in
        // cut().
        client->setParent(this);
        m_sockets << client << upstream;
        // Bytes written before the upstream connection stands wait in its write buffer.
        QObject::connect(
            client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
        QObject::connect(
            upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        // When one side closes, the other is closed too, and disconnectFromHost() lets bytes
        // already queued go out first. The two handlers do not call each other endlessly, since a
        // socket that is already unconnected emits no further disconnected signal.
        const auto closeBoth = [client, upstream] {
            client->disconnectFromHost();
            upstream->disconnectFromHost();
        };
        QObject::connect(client, &QTcpSocket::disconnected, upstream, closeBoth);
        QObject::connect(upstream, &QTcpSocket::disconnected, client, closeBoth);
        // An upstream connection that is refused never emits disconnected, because it was never
        // connected. The error signal is what drops the client in that case; otherwise it would
        // wait on a silent socket.
        QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->abort(); });
        upstream->connectToHost(QHostAddress::LocalHost, m_upstream);
    }
}

// The server closes first so that no client can reconnect while the pairs are dropped. abort()
// discards unsent bytes and ends connections at once, as a lost network does. m_port and
// m_upstream are kept for restore().
void TcpRelay::cut()
{
    m_server.close();
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets)) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
    m_sockets.clear();
}

// Returns true straight away when the relay is still listening. Otherwise it takes the old port
// again and fails if another process has claimed it meanwhile. Connections dropped by cut() are
// not revived; clients have to dial again.
bool TcpRelay::restore()
{
    return m_server.isListening() || m_server.listen(QHostAddress::LocalHost, m_port);
}

E2eDriver::E2eDriver() = default;

E2eDriver::~E2eDriver()
{
    stop();
}

// The order matters: the relay needs the panel's port, the client's setup needs the panel's
// address and the core's ports, and discovery needs a loaded client. A failed step returns at once
// and leaves the earlier parts running; stop() copes with such a half-built state.
bool E2eDriver::start(const QString &dialect, bool throughRelay)
{
    m_throughRelay = throughRelay;
    m_panel = std::make_unique<MockPanelProcess>();
    // The nodes point at this machine: the core's own dials (URL tests) stay on loopback.
    if (!m_panel->start(
            {QStringLiteral("--dialect"), dialect, QStringLiteral("--node-host"), QStringLiteral("127.0.0.1")})) {
        lastFailure = QStringLiteral("the mock panel did not start");
        return false;
    }
    // The relay listens in both modes. Only panelBase() decides whether the client is sent through
    // it or straight to the panel.
    if (!m_relay.listen(quint16(m_panel->port()))) {
        lastFailure = QStringLiteral("the relay did not listen");
        return false;
    }

    // The stand-in core and two rule sets where the client looks for its assets.
    if (!m_core.installAssets() || !m_core.renew()) {
        lastFailure = QStringLiteral("the core's folders or ports could not be set up");
        return false;
    }

    ClientSetup setup;
    // The client owns the proxy it asks for here, and the driver keeps a plain pointer to look at
    // it. That pointer is good only as long as m_context lives, which is why stop() clears it.
    setup.systemProxy = [this] {
        auto proxy = std::make_unique<DesktopProxy>();
        m_proxy = proxy.get();
        return proxy;
    };
    // Ownership is shared, so the entry can still be read after stop() has destroyed the client.
    // Another start() replaces it with an empty keychain.
    m_keychain = std::make_shared<MemoryKeychain>();
    setup.keychain = m_keychain;
    setup.binary = m_core.binaryOptions();
    // The application's own inputs, searching ports from the fixture's run.
    SingboxService::Inputs inputs = SingboxService::Inputs::fromApplication();
    m_core.assignPorts(inputs);
    setup.serviceInputs = inputs;
    setup.serviceTimings = CoreFixture::shrunkTimings();
    HomeTimings home;
    home.selectorFirstDelayMs = 50;
    home.selectorRetryMs = 50;
    home.savedNodeProbeMs = 1000;
    home.cachedLatencyDelayMs = 50;
    home.measureTimeoutMs = 1000;
    home.updateCheckDelayMs = 50;
    // The rule-set download goes to the internet; it never runs within a test.
    home.ruleSetRefreshDelayMs = 24 * 3600 * 1000;
    // Every press of the home tab reloads, as after a long absence.
    home.refreshAfterMs = 0;
    home.noticeIntervalMs = 1000;
    home.noticeResumeDelayMs = 1000;
    setup.homeTimings = home;
    // The exit-location lookup asks the mock panel, which answers as the geolocation services do.
    IpLocationOptions lookup;
    lookup.primaryBase = QUrl(m_panel->base());
    lookup.fallbackBase = QUrl(m_panel->base());
    setup.ipLocation = lookup;
    setup.engineCreated = [](QQmlEngine &engine) { QmlWarningGuard::watch(&engine); };

    m_context = std::make_unique<ClientContext>(std::move(setup));
    if (!m_context->load(QStringLiteral("en_US"))) {
        lastFailure = QStringLiteral("the window did not load");
        return false;
    }
    // The drills compare toasts, labels and error texts with English wording, so the language must
    // not depend on the machine.
    m_context->localization().setLocale(QStringLiteral("en"));
    if (!await(m_context->singboxBinary().ensureBinaryFromAssetsIfMissing())) {
        lastFailure = QStringLiteral("the stand-in core was not installed");
        return false;
    }
    m_context->singboxBinary().copyRuleSetsFromAssets();
    // The start-up discovery, with the panel as the build's only address: it activates the
    // panel and takes in its guest configuration (e-mail codes, invites), as at a real start.
    DiscoveryOptions discovery = DiscoveryOptions::fromConfig(config());
    discovery.resolvers.clear();
    discovery.dnsApiList.clear();
    discovery.ossApiList.clear();
    // With throughRelay this is the relay's port, so the panel address the client learns is one
    // that cut() can take away.
    discovery.fallbackApi = panelBase();
    if (!await(initApi(discovery, remoteConfig(), m_context->panel(), m_context->panel().clientOptions()))) {
        lastFailure = QStringLiteral("discovery found no panel");
        return false;
    }
    m_context->startup().showSignIn();
    QQuickWindow *win = window();
    // click() refuses an item whose centre lies outside the window, so this size decides what can
    // be pressed without scrolling.
    win->resize(440, 960);
    win->show();
    if (!QTest::qWaitForWindowExposed(win))
        return false;
    // The overlay is looked up among visible items, so this has to wait until the window is shown.
    // Toasts raised earlier are recorded only if their cards are still there at the next scan.
    watchToasts();
    return true;
}

// Can be called again, as the destructor does after a test has already stopped the driver: each
// step accepts that there is nothing left to do.
void E2eDriver::stop()
{
    if (m_context) {
        // The core is stopped and awaited while the client still exists, since the service that
        // stops it goes away with m_context.
        if (m_context->singboxService().running())
            await(m_context->singboxService().stop());
        m_context.reset();
        m_proxy = nullptr;
    }
    m_relay.cut();
    m_panel.reset();
}

QQuickWindow *E2eDriver::window() const
{
    return m_context ? m_context->window() : nullptr;
}

QString E2eDriver::panelBase() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_throughRelay ? m_relay.port() : m_panel->port());
}

namespace {

// Searches depth first, testing a parent before its children and siblings in child order. A hidden
// item ends the search of its whole branch, so nothing inside a closed page or sheet is matched.
QQuickItem *firstVisible(QQuickItem *root, const std::function<bool(QQuickItem *)> &match)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (match(root))
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = firstVisible(child, match))
            return found;
    }
    return nullptr;
}

QQuickItem *asItem(QObject *object)
{
    return qobject_cast<QQuickItem *>(object);
}

} // namespace

// The condition is checked before any waiting, so a limit of 0 looks exactly once; the drills use
// that to assert that an item is absent. The tree is searched afresh on each poll, so items
// created meanwhile are found. A root that is not a QQuickItem matches nothing and runs out the
// limit.
QQuickItem *E2eDriver::find(const QString &name, QObject *root, int timeoutMs)
{
    QQuickItem *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            QQuickItem *start = root ? asItem(root) : window()->contentItem();
            found = firstVisible(start, [&](QQuickItem *item) { return item->objectName() == name; });
            return found != nullptr;
        },
        timeoutMs);
    if (!found)
        lastFailure = QStringLiteral("no visible item named ") + name;
    return found;
}

QQuickItem *E2eDriver::findWith(const char *property, const QVariant &value, QObject *root, int timeoutMs)
{
    QQuickItem *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            QQuickItem *start = root ? asItem(root) : window()->contentItem();
            found = firstVisible(start, [&](QQuickItem *item) {
                // An item without the property returns an invalid QVariant. The isValid() test
                // stops such items from matching when the wanted value is itself invalid.
                const QVariant own = item->property(property);
                return own.isValid() && own == value;
            });
            return found != nullptr;
        },
        timeoutMs);
    if (!found)
        lastFailure = QStringLiteral("no visible item with %1 = %2").arg(QLatin1String(property), value.toString());
    return found;
}

namespace {

// Scrolls the nearest flickable so that the item's centre is in its view.
void scrollIntoView(QQuickItem *item)
{
    // Only the closest Flickable above the item is moved. An item with none above it is left where
    // it is.
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        const qreal height = up->height();
        const qreal contentHeight = up->property("contentHeight").toReal();
        auto *content = up->property("contentItem").value<QQuickItem *>();
        if (!content)
            return;
        const QPointF centre = item->mapToItem(content, QPointF(item->width() / 2, item->height() / 2));
        const qreal top = up->property("contentY").toReal();
        // An item already well inside the view is not scrolled, so repeated polls don't disturb
        // it. In a view 800 high at contentY 0, centres from 20 to 710 count as inside; the larger
        // margin is at the bottom.
        if (centre.y() >= top + 20 && centre.y() <= top + height - 90)
            return;
        // Aims to put the centre mid-view, within the scroll range. With height 800 and content
        // 2000, a centre at 1500 gives 1100, while one at 1900 asks for 1500 and gets 1200. For
        // content shorter than the view the inner max keeps the upper bound at 0, as std::clamp
        // needs bounds in order.
        const qreal wanted = std::clamp(centre.y() - height / 2, 0.0, std::max(0.0, contentHeight - height));
        up->setProperty("contentY", wanted);
        return;
    }
}

} // namespace

namespace {

// The item a mouse press at scenePoint reaches: the top-most visible, enabled item there that
// accepts the left button (children above their parent, higher z first).
QQuickItem *mouseTarget(QQuickItem *root, const QPointF &scenePoint)
{
    if (!root || !root->isVisible() || !root->isEnabled())
        return nullptr;
    QList<QQuickItem *> children = root->childItems();
    // The stable sort keeps siblings of equal z in child order, and the loop then runs backwards.
    // Children A, B and C with z 0, 0 and 1 are tried as C, B, A, so the later sibling wins a tie.
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (QQuickItem *hit = mouseTarget(*it, scenePoint))
            return hit;
    }
    const QPointF local = root->mapFromScene(scenePoint);
    // A text takes presses only on the links it shows.
    if (root->inherits("QQuickText"))
        return nullptr;
    // Reached only when no child took the point. Children are asked without testing the parent's
    // bounds, so a child that sticks out of its parent can still be hit.
    if ((root->acceptedMouseButtons() & Qt::LeftButton) && root->contains(local))
        return root;
    return nullptr;
}

} // namespace

// Waits in one polling loop until the item is visible, enabled, inside the window, at rest and
// reachable, then presses it. lastFailure is rewritten as polls fail, so after a timeout it holds
// the latest obstacle noted.
bool E2eDriver::click(QQuickItem *item, int timeoutMs)
{
    if (!item)
        return false;
    // The waits below run the event loop, in which the page may destroy the item. The guard then
    // turns null and the poll fails instead of touching a dead pointer.
    const QPointer<QQuickItem> guard(item);
    // A StackView takes no presses while a page moves in or out, however still the item looks
    // (a page that fades in does not move).
    QQuickItem *stack = firstVisible(window()->contentItem(),
        [](QQuickItem *candidate) { return candidate->objectName() == QLatin1String("dashboardPages"); });
    if (stack && !QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, timeoutMs)) {
        lastFailure = QStringLiteral("the pages never settled");
        return false;
    }
    QPointF last(-1, -1);
    int steady = 0;
    // The press goes to the top-most item that takes mouse presses there: it must be the item,
    // one of its own parts or a view holding it, never something lying over it (a sheet still
    // closing, a scrim).
    const auto reaches = [&](const QPointF &point) {
        // Two relations count as a hit: the target is the item or lies inside it, or the target is
        // an ancestor, such as a view that handles presses for its rows. A sibling or an overlay
        // is neither, and the target's chain of parents is then recorded to show what covers the
        // item.
        QQuickItem *hit = mouseTarget(window()->contentItem(), point);
        for (QQuickItem *up = hit; up; up = up->parentItem()) {
            if (up == guard)
                return true;
        }
        for (QQuickItem *up = guard; up; up = up->parentItem()) {
            if (up == hit)
                return true;
        }
        QStringList chain;
        for (QQuickItem *up = hit; up; up = up->parentItem())
            chain << QString::fromLatin1(up->metaObject()->className()) + QLatin1Char('/') + up->objectName();
        lastFailure = QStringLiteral("%1 is covered by %2").arg(guard->objectName(), chain.join(QStringLiteral(" < ")));
        return false;
    };
    const bool ready = QTest::qWaitFor(
        [&] {
            if (!guard || !guard->isVisible() || !guard->isEnabled() || guard->width() <= 0) {
                lastFailure = QStringLiteral("%1 is hidden or disabled").arg(guard ? guard->objectName() : QString());
                return false;
            }
            // Scrolling comes before the position is measured, because it moves the item. A scroll
            // changes the centre and so restarts the steady count.
            scrollIntoView(guard);
            const QPointF now = guard->mapToScene(QPointF(guard->width() / 2, guard->height() / 2));
            // The first sighting of a position counts 0 and each equal one after it adds 1. The
            // press needs 3, so the centre must be the same in four polls running; a single move
            // sets it back to 0.
            steady = now == last ? steady + 1 : 0;
            last = now;
            if (!QRectF(QPointF(0, 0), window()->size()).contains(now)) {
                lastFailure = QStringLiteral("%1 lies outside the window").arg(guard->objectName());
                return false;
            }
            // Sheets and pages slide in: press once the item stood still for a few polls.
            return steady >= 3 && reaches(now);
        },
        timeoutMs);
    if (!ready)
        return false;
    // Qt Quick Controls buttons in an offscreen window that never becomes active take no
    // synthesised presses; once the press is known to reach them, their clicked() is the press.
    if (item->metaObject()->indexOfSignal("clicked()") >= 0)
        return QMetaObject::invokeMethod(item, "clicked");
    // Items without an argument-free clicked() signal get a real mouse event. A MouseArea is one
    // of them, because its clicked signal carries the mouse event. The point is the centre
    // measured in the poll that succeeded.
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, last.toPoint());
    return true;
}

// Sends one key press per character through toLatin1(), so the text must stay within Latin-1.
bool E2eDriver::type(QQuickItem *field, const QString &text)
{
    if (!field)
        return false;
    // A composite field exposes its real editor as textField. Focus and the final text check must
    // go to that editor; a plain field has no such property and is used directly.
    QQuickItem *input = field;
    if (auto *inner = field->property("textField").value<QQuickItem *>())
        input = inner;
    input->forceActiveFocus(Qt::MouseFocusReason);
    if (!QTest::qWaitFor([&] { return input->hasActiveFocus(); }, 2000)) {
        lastFailure = QStringLiteral("the field %1 took no focus").arg(field->objectName());
        return false;
    }
    // Selecting everything and deleting it first keeps earlier content from being joined to the
    // new text.
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window(), Qt::Key_Delete);
    for (const QChar character : text)
        QTest::keyClick(window(), character.toLatin1());
    // Reads the text back, so a validator, a length limit or a lost key press shows up here and
    // not as a puzzling failure later in the test.
    if (input->property("text").toString() != text) {
        lastFailure
            = QStringLiteral("the field %1 holds \"%2\"").arg(field->objectName(), input->property("text").toString());
        return false;
    }
    return true;
}

// Null while the dashboard's stack is not visible, for example on the sign-in screen. Callers
// compare the returned pointer before and after a step to see whether the page changed.
QQuickItem *E2eDriver::topPage() const
{
    QQuickItem *stack = firstVisible(window()->contentItem(),
        [](QQuickItem *item) { return item->objectName() == QLatin1String("dashboardPages"); });
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

QQuickItem *E2eDriver::signInPage() const
{
    QQuickItem *stack = firstVisible(
        window()->contentItem(), [](QQuickItem *item) { return item->objectName() == QLatin1String("signInStack"); });
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

bool E2eDriver::back()
{
    // A StackView takes no presses while a page slides in.
    QQuickItem *stack = firstVisible(window()->contentItem(),
        [](QQuickItem *item) { return item->objectName() == QLatin1String("dashboardPages"); });
    if (stack && !QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, 5000)) {
        lastFailure = QStringLiteral("the pages never settled");
        return false;
    }
    QQuickItem *page = topPage();
    // The search is limited to the top page, so a back button belonging to another page is not
    // pressed. With no page, the null button makes click() return false.
    QQuickItem *button = page ? find(QStringLiteral("backButton"), page) : nullptr;
    if (!click(button))
        return false;
    if (!QTest::qWaitFor([&] { return topPage() != page; }, 5000)) {
        lastFailure = QStringLiteral("the back button left the page open");
        return false;
    }
    // The page is already off the top here, but the transition may still be running. Waiting for
    // it lets the next step press something straight away.
    return !stack || QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, 5000);
}

// A press alone is not proof, so the dashboard's own index has to follow. Choosing the tab already
// shown still presses it, which on the home tab starts a reload because refreshAfterMs is 0.
bool E2eDriver::selectTab(int index)
{
    if (!click(find(QStringLiteral("tab%1").arg(index))))
        return false;
    return QTest::qWaitFor([&] { return m_context->dashboard().currentIndex() == index; }, 3000);
}

void E2eDriver::watchToasts()
{
    m_overlay = find(QStringLiteral("toastOverlay"), nullptr, 3000);
    // The overlay is the connection's context object, so the connection ends with it. The signal
    // catches cards that could be gone again before a test asks for its toasts.
    if (m_overlay)
        QObject::connect(m_overlay, &QQuickItem::childrenChanged, m_overlay, [this] { scanToasts(); });
}

void E2eDriver::scanToasts()
{
    if (!m_overlay)
        return;
    for (QQuickItem *card : m_overlay->childItems()) {
        if (card->property("recorded").toBool())
            continue;
        const QString message = card->property("message").toString();
        // A card gets its text right after it joins the layer.
        if (message.isEmpty())
            continue;
        // The mark sits on the card, not on its text, so repeated scans record a card once while
        // two cards with the same message count as two toasts. A card still without text stays
        // unmarked and is taken by a later scan.
        card->setProperty("recorded", true);
        m_toasts << message;
    }
}

bool E2eDriver::waitToast(const QString &text, int timeoutMs)
{
    const bool seen = QTest::qWaitFor(
        [&] {
            // Scans on each poll because setting a card's text does not emit childrenChanged.
            // Matches are not used up: a toast satisfies further waits until clearToasts() is
            // called.
            scanToasts();
            for (const QString &toast : std::as_const(m_toasts)) {
                if (toast.contains(text))
                    return true;
            }
            return false;
        },
        timeoutMs);
    if (!seen)
        lastFailure = QStringLiteral("no toast with \"%1\"; seen: %2").arg(text, m_toasts.join(QStringLiteral(" | ")));
    return seen;
}

// Uses the panel's own address and not the relay's, so control calls still work while cut() keeps
// the client offline.
MockAnswer E2eDriver::mock(const QByteArray &method, const QString &path, const QByteArray &body, const QString &token)
{
    return panelRequest(method, m_panel->url(path), body, token.toUtf8());
}

// Path and answer are pasted into the JSON without escaping, so answer must already be valid
// members. The path user/plan/fetch with "status":500 sends
// {"path":"user/plan/fetch","status":500}. The path "*" is used by the drills for a fault on
// everything.
bool E2eDriver::fault(const QString &path, const QString &answer)
{
    const MockAnswer set = mock(
        "POST", QStringLiteral("/__mock/faults"), QStringLiteral("{\"path\":\"%1\",%2}").arg(path, answer).toUtf8());
    // The panel lists the faults it now holds: the one just set must be among them.
    if (set.status != 200 || !set.json()[QStringLiteral("faults")].toObject().contains(path)) {
        lastFailure = QStringLiteral("the panel did not take the fault on %1: %2 %3")
                          .arg(path, QString::number(set.status), QString::fromUtf8(set.body));
        return false;
    }
    return true;
}

bool E2eDriver::clearFaults()
{
    const MockAnswer cleared = mock("DELETE", QStringLiteral("/__mock/faults"));
    if (cleared.status != 200 || !cleared.json()[QStringLiteral("faults")].toObject().isEmpty()) {
        lastFailure = QStringLiteral("the panel kept its faults: %1 %2")
                          .arg(QString::number(cleared.status), QString::fromUtf8(cleared.body));
        return false;
    }
    return true;
}

QString E2eDriver::panelToken(const QString &email, const QString &password)
{
    return signIn(*m_panel, email, password).token;
}

// Each call has its own access manager, so no connection kept open from an earlier call is reused
// and the answer shows whether the proxy works now. When body is given, it is overwritten even if
// the request failed.
int getThroughProxy(const QUrl &url, int proxyPort, QByteArray *body)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(proxyPort)));
    const PanelAnswer reply = exchange(manager, "GET", QNetworkRequest(url), QByteArray(), 5000);
    if (body)
        *body = reply.body;
    return reply.status;
}

} // namespace corvana::test
