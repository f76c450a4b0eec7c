#include "services/tray_service.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/translation.h"
#include "config/build_config.h"
#include "services/singbox/core_constants.h"

#include <QPointer>

#include <chrono>
#include <exception>

namespace corvana {

namespace {

// Completes at once, so a hook left empty can still be awaited.
QCoro::Task<> nothing()
{
    co_return;
}

TrayMenuItem separator()
{
    return {TrayMenuItem::Separator, {}, {}, false, {}};
}

} // namespace

QList<TrayMenuItem> buildMenu(const TrayState &state)
{
    QList<TrayMenuItem> menu;
    menu.append({TrayMenuItem::Action, trayitem::kShowWindow, trKey(QStringLiteral(QT_TR_NOOP("tray.show_window"))),
        false, {}});
    menu.append(separator());
    if (state.coreRunning) {
        menu.append({TrayMenuItem::Check, trayitem::kSystemProxy,
            trKey(QStringLiteral(QT_TR_NOOP("tray.system_proxy"))), state.systemProxyOn, {}});
        menu.append({TrayMenuItem::Check, trayitem::kEnhancedMode,
            trKey(QStringLiteral(QT_TR_NOOP("tray.enhanced_mode"))), state.tunOn, {}});
        menu.append(separator());
    }
    if (!state.allNodes.isEmpty()) {
        TrayMenuItem nodes{TrayMenuItem::Submenu, trayitem::kNodeSubmenu,
            trKey(QStringLiteral(QT_TR_NOOP("tray.node_submenu"))), false, {}};
        for (const QString &name : state.allNodes)
            nodes.children.append({TrayMenuItem::Check, trayitem::kNodePrefix + name, nodeLabel(name),
                state.selectedNode && *state.selectedNode == name, {}});
        menu.append(nodes);
        menu.append(separator());
    }
    menu.append({TrayMenuItem::Action, trayitem::kQuit, trKey(QStringLiteral(QT_TR_NOOP("tray.quit"))), false, {}});
    return menu;
}

QString nodeLabel(const QString &name)
{
    if (name == QString::fromUtf8(core::kAutoGroupTag))
        return trKey(QStringLiteral(QT_TR_NOOP("home.auto_select")));
    return name;
}

QString buildToolTip(const QString &title, const TrayState &state)
{
    QString status;
    if (!state.coreRunning)
        status = trKey(QStringLiteral(QT_TR_NOOP("tray.status_stopped")));
    else if (state.tunOn)
        status = trKey(QStringLiteral(QT_TR_NOOP("tray.status_tun")));
    else if (state.systemProxyOn)
        status = trKey(QStringLiteral(QT_TR_NOOP("tray.status_proxy")));
    else
        status = trKey(QStringLiteral(QT_TR_NOOP("tray.status_ready")));
    QString text = title + QLatin1Char('\n') + status;
    if (state.coreRunning) {
        // No choice saved means the automatic group, which the selector starts on.
        const QString node = state.selectedNode && !state.selectedNode->isEmpty()
            ? *state.selectedNode
            : QString::fromUtf8(core::kAutoGroupTag);
        text += QLatin1Char('\n') + trKey(QStringLiteral(QT_TR_NOOP("tray.status_node"))).arg(nodeLabel(node));
    }
    return text;
}

TrayService::TrayService(Hooks hooks, TrayPlatform platform, Timings timings, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_platform(std::move(platform))
    , m_timings(timings)
{
    // After the constructor every hook can be called without a null test. createIcon may stay
    // empty and is tested in init().
    auto fill = [](auto &hook) {
        if (!hook)
            hook = [] { return nothing(); };
    };
    fill(m_hooks.setSystemProxy);
    fill(m_hooks.clearSystemProxy);
    fill(m_hooks.stopCore);
    if (!m_hooks.switchNode)
        m_hooks.switchNode = [](QString) { return nothing(); };
    if (!m_hooks.showWindow)
        m_hooks.showWindow = [] {};
    if (!m_hooks.quitApp)
        m_hooks.quitApp = [] {};
    if (!m_hooks.trayAvailabilityChanged)
        m_hooks.trayAvailabilityChanged = [](bool) {};
    if (!m_platform.available)
        m_platform.available = [] { return false; };
}

TrayService::~TrayService() = default;

void TrayService::init()
{
    if (m_icon)
        return;
    auto noTray = [this] {
        appLogger().w(log_tag::kTray + QStringLiteral("system tray not available; closing the window minimises it"));
        m_hooks.trayAvailabilityChanged(false);
    };
    if (!m_platform.available() || !m_platform.createIcon) {
        noTray();
        return;
    }
    QPointer<TrayService> self(this);
    TrayIconEvents events;
    events.clicked = [self] {
        if (self)
            self->showWindow();
    };
    events.itemChosen = [self](const QString &id) {
        if (self)
            self->chooseItem(id);
    };
    m_icon = m_platform.createIcon(config().value(QStringLiteral("title"), QStringLiteral("Corvana")), events);
    if (!m_icon) {
        noTray();
        return;
    }
    rebuildMenu();
    m_hooks.trayAvailabilityChanged(true);
}

void TrayService::updateState(const QStringList &nodeNames, bool coreRunning,
    const std::optional<QString> &selectedNode, bool systemProxyOn, bool tunOn)
{
    if (!m_icon)
        return;
    m_state.allNodes = nodeNames;
    m_state.coreRunning = coreRunning;
    m_state.selectedNode = selectedNode;
    m_state.systemProxyOn = systemProxyOn;
    m_state.tunOn = tunOn;
    rebuildMenu();
}

void TrayService::refreshLabels()
{
    if (m_icon)
        rebuildMenu();
}

// m_state is kept, so a later init() starts from the last known values.
void TrayService::destroy()
{
    if (!m_icon)
        return;
    m_icon.reset();
    m_menu.clear();
    m_hooks.trayAvailabilityChanged(false);
}

void TrayService::rebuildMenu()
{
    if (!m_icon)
        return;
    m_menu = buildMenu(m_state);
    m_icon->setMenu(m_menu);
    m_icon->setToolTip(buildToolTip(config().value(QStringLiteral("title"), QStringLiteral("Corvana")), m_state));
    // Taken at every rebuild: the guard lasts its full period after the newest menu.
    m_rebuiltAt = now();
}

qint64 TrayService::now() const
{
    if (m_timings.clock)
        return m_timings.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool TrayService::rebuilding() const
{
    // False until a first menu exists. With a rebuild at 1000 and a guard of 200, a click at 1199
    // is ignored and one at 1200 counts.
    return m_rebuiltAt && now() - *m_rebuiltAt < m_timings.rebuildGuardMs;
}

void TrayService::chooseItem(const QString &id)
{
    // Node ids carry a prefix, so a node named quit arrives as node:quit and cannot trigger the
    // quit entry. Tasks started here are not awaited, so toggling and switching log their own
    // failures.
    if (id == trayitem::kShowWindow)
        showWindow();
    else if (id == trayitem::kSystemProxy)
        toggleSystemProxy();
    else if (id == trayitem::kEnhancedMode)
        requestEnhancedMode();
    else if (id.startsWith(trayitem::kNodePrefix))
        switchNode(id.mid(trayitem::kNodePrefix.size()));
    else if (id == trayitem::kQuit)
        quit();
}

void TrayService::showWindow()
{
    m_hooks.showWindow();
}

QCoro::Task<> TrayService::toggleSystemProxy()
{
    if (rebuilding())
        co_return;
    QPointer<TrayService> self(this);
    const Hooks hooks = m_hooks;
    try {
        const bool on = !m_state.systemProxyOn;
        if (on)
            co_await hooks.setSystemProxy();
        else
            co_await hooks.clearSystemProxy();
        if (!self)
            co_return;
        m_state.systemProxyOn = on;
        rebuildMenu();
        if (const auto callback = onSystemProxyChanged)
            callback(on);
    } catch (...) {
        appLogger().w(
            log_tag::kTray + QStringLiteral("toggle system proxy failed: ") + failureText(std::current_exception()));
    }
}

// Only asks: tunOn stays as it is until updateState() brings the new value.
void TrayService::requestEnhancedMode()
{
    if (rebuilding())
        return;
    if (const auto callback = onTunToggleRequested)
        callback(!m_state.tunOn);
}

QCoro::Task<> TrayService::switchNode(QString name)
{
    QPointer<TrayService> self(this);
    const Hooks hooks = m_hooks;
    try {
        co_await hooks.switchNode(name);
        if (!self)
            co_return;
        m_state.selectedNode = name;
        rebuildMenu();
        if (const auto callback = onNodeSwitched)
            callback(name);
    } catch (...) {
        appLogger().w(log_tag::kTray + QStringLiteral("switch node failed: ") + failureText(std::current_exception()));
    }
}

QCoro::Task<> TrayService::quit()
{
    const Hooks hooks = m_hooks;
    destroy();
    try {
        co_await hooks.clearSystemProxy();
    } catch (...) {
    }
    try {
        co_await hooks.stopCore();
    } catch (...) {
        // The icon is gone already; a window left hidden now could never be found again.
        appLogger().w(log_tag::kTray + QStringLiteral("quit failed: ") + failureText(std::current_exception()));
        hooks.showWindow();
        co_return;
    }
    hooks.quitApp();
}

} // namespace corvana
