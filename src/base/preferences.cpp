/*
 * Opens the settings file in the application's configuration directory, creating the store on
 * first use.
 */
#include "base/preferences.h"

#include <QDir>
#include <QStandardPaths>

namespace corvana {

QString Preferences::defaultFilePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // The lookup only names the directory; it may not exist on a first run.
    QDir().mkpath(dir);
    return dir + QStringLiteral("/preferences.ini");
}

Preferences &Preferences::instance()
{
    static Preferences prefs(defaultFilePath());
    return prefs;
}

Preferences::Preferences(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{ }

} // namespace corvana
