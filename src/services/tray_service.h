#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvana {

// One entry of the tray's context menu. The menu is plain data built from the tray state, so
// it can be checked without a desktop tray; a platform icon renders it.
struct TrayMenuItem
{
    enum Kind { Action, Check, Separator, Submenu };

    Kind kind = Action;
    // What a click reports back; empty for separators.
    QString id;
    QString label;
    bool checked = false;
    QList<TrayMenuItem> children;

    friend bool operator==(const TrayMenuItem &, const TrayMenuItem &) = default;
};

// What the menu shows.
struct TrayState
{
    bool systemProxyOn = false;
    bool tunOn = false;
    bool coreRunning = false;
    std::optional<QString> selectedNode;
    QStringList allNodes;

    friend bool operator==(const TrayState &, const TrayState &) = default;
};

namespace trayitem {
inline const QString kShowWindow = QStringLiteral("show_window");
inline const QString kSystemProxy = QStringLiteral("system_proxy");
inline const QString kEnhancedMode = QStringLiteral("enhanced_mode");
inline const QString kNodeSubmenu = QStringLiteral("node_submenu");
inline const QString kQuit = QStringLiteral("quit");
// A node entry's id is this prefix followed by the node's name.
inline const QString kNodePrefix = QStringLiteral("node:");
} // namespace trayitem

// The context menu for a state, labels translated in the current language.
QList<TrayMenuItem> buildMenu(const TrayState &state);

// The icon's tooltip: the title, then whether the proxy is on and through which node.
QString buildToolTip(const QString &title, const TrayState &state);

// How a member of the selector reads where a person sees it: the automatic group by its
// translated name (the core knows it by a fixed tag), every node by its own name.
QString nodeLabel(const QString &name);

// What the service needs of a platform tray icon. The icon exists (and is shown) while the
// object lives.
class TrayIconView
{
public:
    virtual ~TrayIconView() = default;
    // Replaces the context menu by a new one rendered from these items.
    virtual void setMenu(const QList<TrayMenuItem> &items) = 0;
    // A balloon or notification from the icon; false where the icon cannot show one.
    virtual bool showMessage(const QString &title, const QString &body)
    {
        Q_UNUSED(title);
        Q_UNUSED(body);
        return false;
    }
    virtual void setToolTip(const QString &text) = 0;
};

// What the icon reports: a left click on it and the id of a chosen menu entry.
struct TrayIconEvents
{
    std::function<void()> clicked;
    std::function<void(const QString &id)> itemChosen;
};

// The desktop's tray facility.
struct TrayPlatform
{
    std::function<bool()> available;
    // Creates and shows an icon with this tooltip.
    std::function<std::unique_ptr<TrayIconView>(const QString &tooltip, TrayIconEvents events)> createIcon;

    // QSystemTrayIcon with a QMenu; unavailable unless the application is a QApplication.
    static TrayPlatform system();
};

struct TrayTimings
{
    // Proxy check-box clicks are ignored from a rebuild until this long after it.
    int rebuildGuardMs = 200;
    // Milliseconds of a monotonic clock, which times the guard; empty: the steady clock.
    std::function<qint64()> clock;
};

// The tray icon and its menu: show the window, switch the system proxy and enhanced mode,
// pick a node, quit. It mirrors the state the home tab pushes with updateState and reports
// the user's choices through the three callback slots. One instance per process, owned by
// the application; tests build their own.
class TrayService : public QObject
{
    Q_OBJECT
public:
    using Timings = TrayTimings;

    // Operations of other components. An empty hook does nothing: that component is not part
    // of this build.
    struct Hooks
    {
        std::function<QCoro::Task<>()> setSystemProxy;
        std::function<QCoro::Task<>()> clearSystemProxy;
        std::function<QCoro::Task<>()> stopCore;
        std::function<QCoro::Task<>(QString name)> switchNode;
        // Back in the taskbar, shown and focused.
        std::function<void()> showWindow;
        // Lets the window close for good, which ends the client.
        std::function<void()> quitApp;
        // Whether an icon exists to bring the window back; closing the window hides it only
        // while one does.
        std::function<void(bool available)> trayAvailabilityChanged;
    };

    explicit TrayService(
        Hooks hooks, TrayPlatform platform = TrayPlatform::system(), Timings timings = {}, QObject *parent = nullptr);
    ~TrayService() override;

    // Creates the icon and its menu once; later calls do nothing. Without a desktop tray no
    // icon is made and the window stays reachable through the taskbar.
    void init();
    // Ignored before init; the values are not kept.
    void updateState(const QStringList &nodeNames, bool coreRunning, const std::optional<QString> &selectedNode,
        bool systemProxyOn, bool tunOn);
    // Builds the menu again so its labels follow a language change.
    void refreshLabels();
    // Removes the icon; safe at any time.
    void destroy();
    // A message from the icon (the balloon on Windows); false without an icon that shows one.
    bool showMessage(const QString &title, const QString &body) { return m_icon && m_icon->showMessage(title, body); }

    [[nodiscard]] bool initialized() const { return m_icon != nullptr; }
    [[nodiscard]] bool rebuilding() const;
    [[nodiscard]] const TrayState &state() const { return m_state; }
    [[nodiscard]] bool systemProxyOn() const { return m_state.systemProxyOn; }
    [[nodiscard]] bool tunOn() const { return m_state.tunOn; }
    [[nodiscard]] bool coreRunning() const { return m_state.coreRunning; }
    [[nodiscard]] std::optional<QString> selectedNode() const { return m_state.selectedNode; }
    [[nodiscard]] QStringList allNodes() const { return m_state.allNodes; }
    // The menu as last installed; empty while there is no icon.
    [[nodiscard]] const QList<TrayMenuItem> &menu() const { return m_menu; }

    // Reacts to a menu entry by its id, as the icon reports it.
    void chooseItem(const QString &id);

    // The menu's actions.
    void showWindow();
    QCoro::Task<> toggleSystemProxy();
    void requestEnhancedMode();
    QCoro::Task<> switchNode(QString name);
    QCoro::Task<> quit();

    // Filled and emptied by the home tab; the tray calls a slot only while it is filled.
    std::function<void(bool on)> onSystemProxyChanged;
    std::function<void(bool on)> onTunToggleRequested;
    std::function<void(const QString &name)> onNodeSwitched;

private:
    void rebuildMenu();

    Hooks m_hooks;
    TrayPlatform m_platform;
    Timings m_timings;
    TrayState m_state;
    std::unique_ptr<TrayIconView> m_icon;
    QList<TrayMenuItem> m_menu;
    qint64 now() const;

    // When the newest menu was built, on the timings' clock.
    std::optional<qint64> m_rebuiltAt;
};

} // namespace corvana
