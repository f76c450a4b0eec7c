#pragma once

// Drives the client's real window the way a user does: the whole ClientContext with Main.qml,
// the mock panel as a child process, the stand-in core as the core, a desktop proxy setting
// and a keychain that live in memory. Items are found by objectName and pressed with mouse
// events at their centre, so an item covered by another, disabled or hidden is not pressed.

#include "app/application.h"
#include "platform/system_proxy.h"
#include "services/keychain_access.h"
#include "support/core_fixture.h"
#include "support/panel_requests.h"
#include "support/qml_warnings.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

namespace corvana::test {

// A desktop proxy setting held in memory, read and written like GNOME's: "mode" (none or
// manual), "host", "port". The keeper the client wraps around it reads and restores it as it
// would the real one.
class DesktopProxy : public SystemProxy
{
public:
    ProxySnapshot setting{{{QStringLiteral("mode"), QStringLiteral("none")}, {QStringLiteral("host"), QString()},
        {QStringLiteral("port"), QStringLiteral("0")}}};
    int sets = 0;

    QCoro::Task<> set(QString host, int port) override;
    QCoro::Task<> clear() override;
    QCoro::Task<std::optional<ProxySnapshot>> read() override;
    QCoro::Task<bool> restore(ProxySnapshot saved, ProxySnapshot current) override;
    [[nodiscard]] std::optional<int> loopbackPort(const ProxySnapshot &setting) const override;

    [[nodiscard]] bool on() const { return setting.value(QStringLiteral("mode")) == QLatin1String("manual"); }
    [[nodiscard]] QString target() const;
};

// One keychain entry held in memory.
class MemoryKeychain : public KeychainAccess
{
public:
    std::optional<QString> entry;
    QCoro::Task<KeychainReply> read() override;
    QCoro::Task<KeychainReply> write(QString text) override;
    QCoro::Task<KeychainReply> remove() override;
};

// A TCP relay on 127.0.0.1 in front of the mock panel: the client talks to the panel through
// it, so the test can take the panel's network away (connections dropped, the port refusing)
// and give it back on the same address while the panel keeps its sessions.
class TcpRelay : public QObject
{
public:
    bool listen(quint16 upstreamPort);
    [[nodiscard]] quint16 port() const { return m_port; }
    // Drops every relayed connection and closes the port.
    void cut();
    bool restore();

private:
    void onConnection();

    QTcpServer m_server;
    quint16 m_port = 0;
    quint16 m_upstream = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
};

using MockAnswer = PanelAnswer;

class E2eDriver
{
public:
    E2eDriver();
    ~E2eDriver();

    // The mock panel in `dialect`, the client's window on the sign-in screen, pointed at it.
    // throughRelay puts the relay between client and panel, for drills that take the network away.
    bool start(const QString &dialect, bool throughRelay = false);
    void stop();

    [[nodiscard]] ClientContext &context() { return *m_context; }
    [[nodiscard]] QQuickWindow *window() const;
    [[nodiscard]] MockPanelProcess &panel() { return *m_panel; }
    [[nodiscard]] DesktopProxy &proxy() { return *m_proxy; }
    [[nodiscard]] MemoryKeychain &keychain() { return *m_keychain; }
    // The panel's address as the client knows it (through the relay).
    [[nodiscard]] QString panelBase() const;
    [[nodiscard]] TcpRelay &network() { return m_relay; }

    // The first visible item named `name` under `root` (the window when null); within the time
    // limit, null when none turned up.
    QQuickItem *find(const QString &name, QObject *root = nullptr, int timeoutMs = 5000);
    // The first visible item under root whose property has that value.
    QQuickItem *findWith(const char *property, const QVariant &value, QObject *root = nullptr, int timeoutMs = 5000);
    // Presses the item with the mouse at its centre once it is visible, enabled and not moving;
    // false (with the reason in lastFailure) when it never was, or when the press landed on
    // something else.
    bool click(QQuickItem *item, int timeoutMs = 5000);
    bool click(const QString &name, QObject *root = nullptr) { return click(find(name, root)); }
    // Types into a text field (an IosStyleInput, a TextField or a TextArea) as the keyboard
    // would: focus, select all, then the characters.
    bool type(QQuickItem *field, const QString &text);
    // The page on top of the dashboard's StackView, or the top of the sign-in stack.
    [[nodiscard]] QQuickItem *topPage() const;
    [[nodiscard]] QQuickItem *signInPage() const;
    // Pops the page on top of the dashboard with its back button.
    bool back();
    bool selectTab(int index);

    // Every toast shown so far, oldest first.
    [[nodiscard]] const QStringList &toasts()
    {
        scanToasts();
        return m_toasts;
    }
    void clearToasts() { m_toasts.clear(); }
    // Waits for a toast containing `text` (any, when empty) shown since the last clear.
    bool waitToast(const QString &text = QString(), int timeoutMs = 5000);

    // A call to the mock panel's control endpoints (or any path on it), answered synchronously.
    MockAnswer mock(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray(),
        const QString &token = QString());
    // Makes the mock answer `path` with a fault; `answer` holds the JSON members of that answer
    // (status, body, content type, delay or hang). False (the reason in lastFailure) unless the
    // panel's answer shows the fault set, or no fault left.
    [[nodiscard]] bool fault(const QString &path, const QString &answer);
    [[nodiscard]] bool clearFaults();
    // Signs in on the panel directly (not through the window), for control calls.
    QString panelToken(const QString &email, const QString &password);

    QString lastFailure;

private:
    void watchToasts();
    void scanToasts();

    CoreFixture m_core;
    std::unique_ptr<MockPanelProcess> m_panel;
    TcpRelay m_relay;
    bool m_throughRelay = false;
    DesktopProxy *m_proxy = nullptr; // owned by the client's keeper
    std::shared_ptr<MemoryKeychain> m_keychain;
    std::unique_ptr<ClientContext> m_context;
    QStringList m_toasts;
    QPointer<QQuickItem> m_overlay;
};

// Runs a test object against the client in a home of its own: preferences, application data
// and caches under a temporary directory, so the run touches nothing of the user's.
template <typename Test> int runEndToEnd(int argc, char *argv[])
{
    QTemporaryDir home;
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, QByteArray(home.path().toLocal8Bit() + '/' + variable));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ClientContext::prepareProcess();
    QGuiApplication app(argc, argv);
    ClientContext::prepareApplication(app);
    Test test;
    return QmlWarningGuard::exitCode(QTest::qExec(&test, argc, argv));
}

// A GET through an HTTP proxy on 127.0.0.1:proxyPort; the status, or 0 with no answer.
int getThroughProxy(const QUrl &url, int proxyPort, QByteArray *body = nullptr);

} // namespace corvana::test
