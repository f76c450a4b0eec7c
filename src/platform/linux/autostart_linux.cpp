#include "platform/autostart.h"

#include "base/app_logger.h"
#include "base/log_tags.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace corvana {

namespace {

// Desktop entry Exec quoting: an argument with reserved characters goes in double quotes, with
// ", `, $ and \ escaped by a backslash.
QString execQuoted(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return argument;
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The desktop-entry reader unescapes backslashes of string values once before the Exec
    // rules apply, so each one is written twice.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Values of a desktop entry are one line each.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

Autostart::Autostart(QString name, QString title)
    : m_name(std::move(name))
    , m_title(std::move(title))
{ }

QString Autostart::entryPath() const
{
    // QStandardPaths honours XDG_CONFIG_HOME and falls back to ~/.config.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/") + m_name + QStringLiteral(".desktop"));
}

QString Autostart::entryText(const QString &executable) const
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + oneLine(m_title) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + execQuoted(executable) + QLatin1Char(' ') + kArgument + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text;
}

bool Autostart::setEnabled(bool on, const QString &executable) const
{
    const QString path = entryPath();
    if (!on) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            appLogger().w(log_tag::kAutostart + QStringLiteral("cannot remove ") + path);
            return false;
        }
        return true;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const QByteArray bytes = entryText(executable).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        appLogger().w(
            log_tag::kAutostart + QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
        return false;
    }
    return true;
}

bool Autostart::isEnabled() const
{
    return !command().isEmpty();
}

QString Autostart::command() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool disabled = false;
    QString exec;
    // An entry is a few lines; a huge file is not ours.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("Exec=")))
            exec = line.mid(5);
        else if (line == QLatin1String("Hidden=true") || line == QLatin1String("X-GNOME-Autostart-enabled=false"))
            disabled = true;
    }
    return disabled ? QString() : exec;
}

} // namespace corvana
