/*
 * Reads and changes the desktop's proxy setting by running its own command-line tools: gsettings
 * for the GNOME family, kreadconfig and kwriteconfig for KDE. Each operation picks the desktop
 * from the environment, finds the tool, builds argument lists with the helpers below and awaits
 * them one after another. Snapshots are keyed by the names the key lists return, and reading,
 * restoring and port detection all rely on the same names. The key that switches the proxy on is
 * written after the others, and on KDE a D-Bus signal follows the writes.
 */
#include "platform/linux/system_proxy_linux.h"

#include "base/app_logger.h"
#include "base/log_tags.h"

#include <QStandardPaths>

namespace corvana {

namespace {

const QString kGsettings = QStringLiteral("gsettings");
const QString kProxySchema = QStringLiteral("org.gnome.system.proxy");
const QString kKdeProxyType = QStringLiteral("ProxyType");

QString gnomeKey(const QString &schema, const QString &key)
{
    return schema + QLatin1Char(' ') + key;
}

// What a GNOME snapshot holds, in the order it is written back: the mode goes last, since the
// desktop applies a change when the mode flips.
QStringList gnomeSnapshotKeys()
{
    const QString http = kProxySchema + QStringLiteral(".http");
    const QString https = kProxySchema + QStringLiteral(".https");
    return {gnomeKey(http, QStringLiteral("host")), gnomeKey(http, QStringLiteral("port")),
        gnomeKey(https, QStringLiteral("host")), gnomeKey(https, QStringLiteral("port")),
        gnomeKey(kProxySchema, QStringLiteral("ignore-hosts")),
        gnomeKey(kProxySchema, QStringLiteral("autoconfig-url")), gnomeKey(kProxySchema, QStringLiteral("mode"))};
}

// kioslaverc keys of a KDE snapshot; ProxyType last for the same reason as GNOME's mode.
QStringList kdeSnapshotKeys()
{
    return {QStringLiteral("httpProxy"), QStringLiteral("httpsProxy"), QStringLiteral("Proxy Config Script"),
        QStringLiteral("NoProxyFor"), kKdeProxyType};
}

QList<QStringList> gnomeSetCommands(const QString &host, int port)
{
    QList<QStringList> commands;
    for (const QString &scheme : {QStringLiteral("http"), QStringLiteral("https")}) {
        const QString schema = kProxySchema + QLatin1Char('.') + scheme;
        commands << QStringList{QStringLiteral("set"), schema, QStringLiteral("host"), host};
        commands << QStringList{QStringLiteral("set"), schema, QStringLiteral("port"), QString::number(port)};
    }
    // The mode goes last: the desktop applies the change when the mode flips to manual.
    commands << QStringList{QStringLiteral("set"), kProxySchema, QStringLiteral("mode"), QStringLiteral("manual")};
    return commands;
}

// The arguments that reading and writing share. The order matters to callers: they append to the
// end, either the new value or a default, so the key has to stay last here.
QStringList kioslaverc(const QString &key)
{
    return {QStringLiteral("--file"), QStringLiteral("kioslaverc"), QStringLiteral("--group"),
        QStringLiteral("Proxy Settings"), QStringLiteral("--key"), key};
}

QStringList kioslavercKey(const QString &key, const QString &value)
{
    return kioslaverc(key) << value;
}

// gsettings prints values in GVariant text form: strings quoted ('manual'), numbers bare.
QString unquoted(const QString &gvariant)
{
    const QString text = gvariant.trimmed();
    // Quotes are removed only as a matching pair around at least two characters, so a lone quote
    // is not taken for both ends. 'manual' becomes manual, while 12450 passes through unchanged.
    if (text.size() >= 2 && (text.front() == QLatin1Char('\'') || text.front() == QLatin1Char('"'))
        && text.back() == text.front()) {
        QString inner = text.mid(1, text.size() - 2);
        inner.replace(QStringLiteral("\\'"), QStringLiteral("'"));
        inner.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        return inner;
    }
    return text;
}

// Exact matches only: ::1 and other 127.x.x.x addresses do not count as loopback here.
bool isLoopbackHost(const QString &host)
{
    return host == QLatin1String("127.0.0.1") || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

std::optional<int> portOf(const QString &text)
{
    // gsettings may prefix a type ("int32 12450") when the value is ambiguous.
    const QString last = text.trimmed().section(QLatin1Char(' '), -1);
    // Only the last word is parsed, so "int32 12450" gives 12450. Text that is not a number, zero,
    // negative values and anything above 65535 give no port.
    bool ok = false;
    const int port = last.toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        return std::nullopt;
    return port;
}

// KDE writes "http://127.0.0.1 12450"; a hand-edited file may hold "http://127.0.0.1:12450".
std::optional<int> kdeLoopbackPort(const QString &address)
{
    QString rest = address.trimmed();
    const qsizetype scheme = rest.indexOf(QStringLiteral("://"));
    if (scheme >= 0)
        rest = rest.mid(scheme + 3);
    // The space is tried first because it is KDE's own separator; the last colon counts only when
    // there is no space.
    qsizetype split = rest.lastIndexOf(QLatin1Char(' '));
    if (split < 0)
        split = rest.lastIndexOf(QLatin1Char(':'));
    // Covers both a missing separator (-1) and an empty host (0).
    if (split <= 0)
        return std::nullopt;
    QString host = rest.left(split).trimmed();
    if (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    if (!isLoopbackHost(host))
        return std::nullopt;
    return portOf(rest.mid(split + 1));
}

// Built outside the coroutines: g++ 12 cannot keep the literals of a braced list in an
// expression that also awaits.
QStringList reparseSignal()
{
    return {QStringLiteral("--type=signal"), QStringLiteral("/KIO/Scheduler"),
        QStringLiteral("org.kde.KIO.Scheduler.reparseSlaveConfiguration"), QStringLiteral("string:")};
}

// Undoes gnomeKey(): the word before the first space is the schema, the rest is the key.
QStringList gnomeGet(const QString &name)
{
    return {QStringLiteral("get"), name.section(QLatin1Char(' '), 0, 0), name.section(QLatin1Char(' '), 1)};
}

QStringList kdeRead(const QString &name)
{
    // With the default, a snapshot of a desktop that never set ProxyType records "0", and a later
    // restore writes that value instead of an empty one.
    QStringList arguments = kioslaverc(name);
    // An absent ProxyType means "no proxy" to KIO.
    if (name == kKdeProxyType)
        arguments << QStringLiteral("--default") << QStringLiteral("0");
    return arguments;
}

// Drops one trailing newline, the one the reader prints after the value, and keeps everything
// else. Spaces that belong to a KDE value therefore survive into the snapshot.
QString firstLine(const QString &output)
{
    QString text = output;
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

} // namespace

// The desktop name is read once, here, while executables are searched for on each call. Another
// Environment can be passed to the constructor to replace all three parts.
LinuxSystemProxy::Environment LinuxSystemProxy::Environment::system()
{
    return {qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
        [](const QString &name) { return QStandardPaths::findExecutable(name); }, processRunner()};
}

LinuxSystemProxy::LinuxSystemProxy(Environment environment)
    : m_env(std::move(environment))
{ }

// The first recognised name decides and unknown ones are passed over: "ubuntu:GNOME" skips
// "ubuntu" and gives Gnome. Case is ignored, and an empty value gives Unsupported.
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

// Prefers the version 6 tool and falls back to version 5; empty when neither is on PATH.
QString LinuxSystemProxy::kdeConfigWriter() const
{
    for (const QString &name : {QStringLiteral("kwriteconfig6"), QStringLiteral("kwriteconfig5")}) {
        const QString path = m_env.findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// Looked up apart from the writer, so a system may be able to write the setting but not read it,
// or the reverse.
QString LinuxSystemProxy::kdeConfigReader() const
{
    for (const QString &name : {QStringLiteral("kreadconfig6"), QStringLiteral("kreadconfig5")}) {
        const QString path = m_env.findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// Runs the commands in order and stops at the first that fails, without undoing earlier ones. As
// the switching key comes last in the lists, a failure before it leaves the mode as it was. Each
// command must start with its program. The list is taken by value so that it lives in the
// coroutine across the awaits.
QCoro::Task<bool> LinuxSystemProxy::runAll(QList<QStringList> commands)
{
    // A copy, because takeFirst() removes the program and leaves just the arguments.
    for (QStringList command : commands) {
        const QString program = command.takeFirst();
        const CommandResult result = co_await m_env.run(program, command);
        if (result.exitCode != 0) {
            appLogger().w(log_tag::kSystemProxy + program + QLatin1Char(' ') + command.join(QLatin1Char(' '))
                + QStringLiteral(" failed with exit code ") + QString::number(result.exitCode));
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<> LinuxSystemProxy::tellKdeApplications()
{
    const QString dbusSend = m_env.findExecutable(QStringLiteral("dbus-send"));
    if (dbusSend.isEmpty())
        co_return;
    // A signal gets no reply, so the exit code tells only whether it was sent, not whether an
    // application acted on it.
    const CommandResult result = co_await m_env.run(dbusSend, reparseSignal());
    if (result.exitCode != 0)
        appLogger().d(log_tag::kSystemProxy + QStringLiteral("KIO reparse signal failed with exit code ")
            + QString::number(result.exitCode));
}

QCoro::Task<> LinuxSystemProxy::set(QString host, int port)
{
    QList<QStringList> commands;
    const Desktop desktop = desktopOf(m_env.currentDesktop);
    switch (desktop) {
    case Desktop::Gnome: {
        const QString gsettings = m_env.findExecutable(kGsettings);
        if (gsettings.isEmpty())
            break;
        // runAll() takes the first element as the program, hence the full path in front.
        for (QStringList command : gnomeSetCommands(host, port))
            commands << (QStringList{gsettings} + command);
        break;
    }
    case Desktop::Kde: {
        const QString writer = kdeConfigWriter();
        if (writer.isEmpty())
            break;
        const QString address = QStringLiteral("http://%1 %2").arg(host).arg(port);
        commands << (QStringList{writer} + kioslavercKey(QStringLiteral("httpProxy"), address));
        commands << (QStringList{writer} + kioslavercKey(QStringLiteral("httpsProxy"), address));
        // Type 1 switches the manual proxy on, so it follows the addresses it makes effective.
        commands << (QStringList{writer} + kioslavercKey(kKdeProxyType, QStringLiteral("1")));
        break;
    }
    case Desktop::Unsupported:
        break;
    }
    // Reached for an unsupported desktop and also for a supported one whose tool is not on PATH;
    // both raise the same key.
    if (commands.isEmpty()) {
        appLogger().w(log_tag::kSystemProxy + QStringLiteral("no supported desktop proxy setting (XDG_CURRENT_DESKTOP=")
            + m_env.currentDesktop + QLatin1Char(')'));
        throw SystemProxyError(QStringLiteral("singbox.system_proxy_unsupported"));
    }
    // KDE applications are told even when a write failed, since earlier commands may already have
    // changed the file. The error is raised only after that.
    const bool written = co_await runAll(commands);
    if (desktop == Desktop::Kde)
        co_await tellKdeApplications();
    if (!written)
        throw SystemProxyError(QStringLiteral("singbox.system_proxy_failed"));
    appLogger().d(log_tag::kSystemProxy + QStringLiteral("set to ") + host + QLatin1Char(':') + QString::number(port));
}

// Only the mode is switched off; the host and port that set() wrote stay in the desktop's
// configuration.
QCoro::Task<> LinuxSystemProxy::clear()
{
    QList<QStringList> commands;
    const Desktop desktop = desktopOf(m_env.currentDesktop);
    switch (desktop) {
    case Desktop::Gnome: {
        const QString gsettings = m_env.findExecutable(kGsettings);
        if (!gsettings.isEmpty())
            commands << QStringList{
                gsettings, QStringLiteral("set"), kProxySchema, QStringLiteral("mode"), QStringLiteral("none")};
        break;
    }
    case Desktop::Kde: {
        const QString writer = kdeConfigWriter();
        if (!writer.isEmpty())
            commands << (QStringList{writer} + kioslavercKey(kKdeProxyType, QStringLiteral("0")));
        break;
    }
    case Desktop::Unsupported:
        break;
    }
    // No desktop or no tool means nothing to do here, where set() would raise. A failed write is
    // not raised either: runAll() logs it.
    if (commands.isEmpty())
        co_return;
    const bool written = co_await runAll(commands);
    if (desktop == Desktop::Kde)
        co_await tellKdeApplications();
    if (written)
        appLogger().d(log_tag::kSystemProxy + QStringLiteral("cleared"));
}

// All or nothing: one key that cannot be read discards the snapshot, so a later restore does not
// work from a partial one.
QCoro::Task<std::optional<ProxySnapshot>> LinuxSystemProxy::read()
{
    ProxySnapshot snapshot;
    switch (desktopOf(m_env.currentDesktop)) {
    case Desktop::Gnome: {
        const QString gsettings = m_env.findExecutable(kGsettings);
        if (gsettings.isEmpty())
            co_return std::nullopt;
        for (const QString &name : gnomeSnapshotKeys()) {
            const CommandResult result = co_await m_env.run(gsettings, gnomeGet(name));
            if (result.exitCode != 0)
                co_return std::nullopt;
            // The quotes stay on, so the text can be handed back to gsettings as it was printed.
            // Readers of the value call unquoted().
            snapshot.values.append({name, result.output.trimmed()});
        }
        co_return snapshot;
    }
    case Desktop::Kde: {
        const QString reader = kdeConfigReader();
        if (reader.isEmpty())
            co_return std::nullopt;
        for (const QString &name : kdeSnapshotKeys()) {
            const CommandResult result = co_await m_env.run(reader, kdeRead(name));
            if (result.exitCode != 0)
                co_return std::nullopt;
            snapshot.values.append({name, firstLine(result.output)});
        }
        co_return snapshot;
    }
    case Desktop::Unsupported:
        break;
    }
    co_return std::nullopt;
}

// Goes through the desktop's own key list rather than the order of saved, which keeps the mode or
// ProxyType last whatever the snapshot's order. If only the mode differs, 'none' in saved and
// 'manual' in current, a single command is run.
QCoro::Task<bool> LinuxSystemProxy::restore(ProxySnapshot saved, ProxySnapshot current)
{
    QList<QStringList> commands;
    const Desktop desktop = desktopOf(m_env.currentDesktop);
    switch (desktop) {
    case Desktop::Gnome: {
        const QString gsettings = m_env.findExecutable(kGsettings);
        if (gsettings.isEmpty())
            co_return false;
        for (const QString &name : gnomeSnapshotKeys()) {
            // A key missing from saved is left alone. One missing from current compares as an
            // empty string, so it is written unless the saved value is empty too.
            if (!saved.contains(name) || saved.value(name) == current.value(name))
                continue;
            commands << QStringList{gsettings, QStringLiteral("set"), name.section(QLatin1Char(' '), 0, 0),
                name.section(QLatin1Char(' '), 1), saved.value(name)};
        }
        break;
    }
    case Desktop::Kde: {
        const QString writer = kdeConfigWriter();
        if (writer.isEmpty())
            co_return false;
        for (const QString &name : kdeSnapshotKeys()) {
            if (!saved.contains(name) || saved.value(name) == current.value(name))
                continue;
            commands << (QStringList{writer} + kioslavercKey(name, saved.value(name)));
        }
        break;
    }
    case Desktop::Unsupported:
        co_return false;
    }
    // Nothing differs, or saved holds none of this desktop's keys: that counts as success, and no
    // program is run.
    if (commands.isEmpty())
        co_return true;
    const bool written = co_await runAll(commands);
    if (desktop == Desktop::Kde)
        co_await tellKdeApplications();
    co_return written;
}

std::optional<int> LinuxSystemProxy::loopbackPort(const ProxySnapshot &setting) const
{
    if (setting.contains(gnomeKey(kProxySchema, QStringLiteral("mode")))) {
        if (unquoted(setting.value(gnomeKey(kProxySchema, QStringLiteral("mode")))) != QLatin1String("manual"))
            return std::nullopt;
        const QString http = kProxySchema + QStringLiteral(".http");
        if (!isLoopbackHost(unquoted(setting.value(gnomeKey(http, QStringLiteral("host"))))))
            return std::nullopt;
        return portOf(setting.value(gnomeKey(http, QStringLiteral("port"))));
    }
    if (setting.contains(kKdeProxyType)) {
        // Any type but 1, automatic configuration included, means the httpProxy entry is not in
        // effect, so its port is not reported.
        if (setting.value(kKdeProxyType).trimmed() != QLatin1String("1"))
            return std::nullopt;
        return kdeLoopbackPort(setting.value(QStringLiteral("httpProxy")));
    }
    return std::nullopt;
}

std::unique_ptr<SystemProxy> createSystemProxy()
{
    return std::make_unique<LinuxSystemProxy>();
}

} // namespace corvana
