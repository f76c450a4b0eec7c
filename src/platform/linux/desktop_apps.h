#pragma once

#include "platform/core_channel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvana {

// Where desktop entries and their icons are looked up.
struct DesktopDirs
{
    // Base data directories in precedence order ($XDG_DATA_HOME first, then $XDG_DATA_DIRS);
    // entries are read from "<dir>/applications", icons from "<dir>/icons/hicolor".
    QStringList dataDirs;
    // Plain icon folders searched after the hicolor theme.
    QStringList pixmapDirs;

    // The XDG base directories of this session; unset variables fall back to
    // ~/.local/share and /usr/local/share:/usr/share, as desktops do.
    static DesktopDirs fromEnvironment();
};

// The "[Desktop Entry]" group of one .desktop file, values unescaped; other groups and
// localised keys ("Name[de]") are left out.
QHash<QString, QString> readDesktopEntry(const QString &path);

// The PNG file for an entry's Icon value: an absolute path to a PNG, or a name looked up in
// the hicolor theme (preferring list-friendly sizes) and then the pixmap folders.
std::optional<QString> resolveDesktopIcon(const QString &icon, const DesktopDirs &dirs);

// The file name of the program an Exec value starts: the first word that is neither "env" nor
// one of its VAR=value settings, quotes removed, without its folder. Empty when there is none.
QString desktopExecutable(const QString &exec);

// The applications a menu would show: Type=Application entries with a Name, neither
// NoDisplay nor Hidden. An entry id (the path below "applications/" with "/" turned into
// "-") belongs to the first directory that has it, so a user's own copy overrides or hides
// the system one. Sorted by name without regard to case.
QList<InstalledApp> listDesktopApplications(const DesktopDirs &dirs);

} // namespace corvana
