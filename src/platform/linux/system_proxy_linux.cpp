#include "platform/linux/system_proxy_linux.h"

#include "base/app_logger.h"

#include <QStandardPaths>

namespace corvana {

namespace {

const QString kGsettings = QStringLiteral("gsettings");
const QString kProxySchema = QStringLiteral("org.gnome.system.proxy");
const QString kLogTag = QStringLiteral("[SystemProxy] ");

QList<QStringList> gnomeSetCommands(const QString &host, int port)
{
    QList<QStringList> commands;
    for (const QString &scheme : { QStringLiteral("http"), QStringLiteral("https") }) {
        const QString schema = kProxySchema + QLatin1Char('.') + scheme;
        commands << QStringList{ QStringLiteral("set"), schema, QStringLiteral("host"), host };
        commands << QStringList{ QStringLiteral("set"), schema, QStringLiteral("port"), QString::number(port) };
    }
    // The mode goes last: the desktop applies the change when the mode flips to manual.
    commands << QStringList{ QStringLiteral("set"), kProxySchema, QStringLiteral("mode"), QStringLiteral("manual") };
    return commands;
}

QStringList kioslavercKey(const QString &key, const QString &value)
{
    return { QStringLiteral("--file"), QStringLiteral("kioslaverc"), QStringLiteral("--group"),
        QStringLiteral("Proxy Settings"), QStringLiteral("--key"), key, value };
}

} // namespace

LinuxSystemProxy::Environment LinuxSystemProxy::Environment::system()
{
    return { qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
        [](const QString &name) { return QStandardPaths::findExecutable(name); }, processRunner() };
}

LinuxSystemProxy::LinuxSystemProxy(Environment environment)
    : m_env(std::move(environment))
{ }

LinuxSystemProxy::Desktop LinuxSystemProxy::desktopOf(const QString &currentDesktop)
{
    // A colon-separated list such as "ubuntu:GNOME" or "KDE".
    for (const QString &name : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString upper = name.trimmed().toUpper();
        if (upper == QLatin1String("KDE"))
            return Desktop::Kde;
        if (upper == QLatin1String("GNOME") || upper == QLatin1String("UNITY") || upper == QLatin1String("CINNAMON")
            || upper == QLatin1String("X-CINNAMON") || upper == QLatin1String("BUDGIE")
            || upper == QLatin1String("BUDGIE-DESKTOP") || upper == QLatin1String("PANTHEON")
            || upper == QLatin1String("MATE"))
            return Desktop::Gnome;
    }
    return Desktop::Unsupported;
}

QString LinuxSystemProxy::kdeConfigWriter() const
{
    for (const QString &name : { QStringLiteral("kwriteconfig6"), QStringLiteral("kwriteconfig5") }) {
        const QString path = m_env.findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

QCoro::Task<bool> LinuxSystemProxy::runAll(QList<QStringList> commands)
{
    for (QStringList command : commands) {
        const QString program = command.takeFirst();
        const int code = co_await m_env.run(program, command);
        if (code != 0) {
            appLogger().w(kLogTag + program + QLatin1Char(' ') + command.join(QLatin1Char(' '))
                + QStringLiteral(" failed with exit code ") + QString::number(code));
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<> LinuxSystemProxy::set(QString host, int port)
{
    QList<QStringList> commands;
    switch (desktopOf(m_env.currentDesktop)) {
    case Desktop::Gnome: {
        const QString gsettings = m_env.findExecutable(kGsettings);
        if (gsettings.isEmpty())
            break;
        for (QStringList command : gnomeSetCommands(host, port))
            commands << (QStringList{ gsettings } + command);
        break;
    }
    case Desktop::Kde: {
        const QString writer = kdeConfigWriter();
        if (writer.isEmpty())
            break;
        const QString address = QStringLiteral("http://%1 %2").arg(host).arg(port);
        commands << (QStringList{ writer } + kioslavercKey(QStringLiteral("httpProxy"), address));
        commands << (QStringList{ writer } + kioslavercKey(QStringLiteral("httpsProxy"), address));
        commands << (QStringList{ writer } + kioslavercKey(QStringLiteral("ProxyType"), QStringLiteral("1")));
        break;
    }
    case Desktop::Unsupported:
        break;
    }
    if (commands.isEmpty()) {
        appLogger().w(kLogTag + QStringLiteral("no supported desktop proxy setting (XDG_CURRENT_DESKTOP=")
            + m_env.currentDesktop + QLatin1Char(')'));
        throw SystemProxyError(QStringLiteral("singbox.system_proxy_unsupported"));
    }
    if (!co_await runAll(commands))
        throw SystemProxyError(QStringLiteral("singbox.system_proxy_failed"));
    appLogger().d(kLogTag + QStringLiteral("set to ") + host + QLatin1Char(':') + QString::number(port));
}

QCoro::Task<> LinuxSystemProxy::clear()
{
    QList<QStringList> commands;
    switch (desktopOf(m_env.currentDesktop)) {
    case Desktop::Gnome: {
        const QString gsettings = m_env.findExecutable(kGsettings);
        if (!gsettings.isEmpty())
            commands << QStringList{ gsettings, QStringLiteral("set"), kProxySchema, QStringLiteral("mode"),
                QStringLiteral("none") };
        break;
    }
    case Desktop::Kde: {
        const QString writer = kdeConfigWriter();
        if (!writer.isEmpty())
            commands << (QStringList{ writer } + kioslavercKey(QStringLiteral("ProxyType"), QStringLiteral("0")));
        break;
    }
    case Desktop::Unsupported:
        break;
    }
    if (!commands.isEmpty() && co_await runAll(commands))
        appLogger().d(kLogTag + QStringLiteral("cleared"));
}

std::unique_ptr<SystemProxy> createSystemProxy() { return std::make_unique<LinuxSystemProxy>(); }

} // namespace corvana
