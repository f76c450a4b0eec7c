#pragma once

#include <QString>
#include <QStringList>

namespace corvana {

// Starting the client with the user's session: an XDG autostart entry on Linux
// ($XDG_CONFIG_HOME/autostart), a value under the current user's Run key on Windows.
class Autostart
{
public:
    // The argument the entry starts the client with, so that it knows it came up with the session.
    static inline const QString kArgument = QStringLiteral("--autostart");

    // name: the entry's file or value name (the desktop file name without ".desktop");
    // title: what the desktop shows for it.
    Autostart(QString name, QString title);

    // Writes the entry for this executable, or removes it. False when that failed.
    bool setEnabled(bool on, const QString &executable) const;
    [[nodiscard]] bool isEnabled() const;
    // The command line the entry starts, or "" when there is none.
    [[nodiscard]] QString command() const;

    // Linux: where the entry lives.
    [[nodiscard]] QString entryPath() const;
    // The entry's text for this executable.
    [[nodiscard]] QString entryText(const QString &executable) const;

    // Whether this run was started by the entry.
    static bool startedBySession(const QStringList &arguments) { return arguments.contains(kArgument); }

private:
    QString m_name;
    QString m_title;
};

} // namespace corvana
