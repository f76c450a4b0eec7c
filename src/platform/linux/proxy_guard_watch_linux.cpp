#include "platform/proxy_guard_watch.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>

namespace corvana {

namespace {

// The files that hold the proxy setting: dconf's database and the gsettings keyfile backend's
// file (GNOME), kioslaverc (KDE). Their folders are watched too, because the writers replace
// the files rather than write into them, which ends a watch on the file itself.
class ProxyFileWatch : public QObject
{
public:
    explicit ProxyFileWatch(std::function<void()> changed)
        : m_changed(std::move(changed))
    {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        m_files = {QDir(config).filePath(QStringLiteral("dconf/user")),
            QDir(config).filePath(QStringLiteral("glib-2.0/settings/keyfile")),
            QDir(config).filePath(QStringLiteral("kioslaverc"))};
        QObject::connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { fire(); });
        QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { fire(); });
        rewatch();
    }

private:
    void fire()
    {
        rewatch();
        m_changed();
    }
    void rewatch()
    {
        for (const QString &file : std::as_const(m_files)) {
            const QString folder = QFileInfo(file).absolutePath();
            if (QFileInfo::exists(folder) && !m_watcher.directories().contains(folder))
                m_watcher.addPath(folder);
            if (QFileInfo::exists(file) && !m_watcher.files().contains(file))
                m_watcher.addPath(file);
        }
    }

    std::function<void()> m_changed;
    QStringList m_files;
    QFileSystemWatcher m_watcher;
};

} // namespace

std::unique_ptr<QObject> watchProxySetting(std::function<void()> changed)
{
    return std::make_unique<ProxyFileWatch>(std::move(changed));
}

std::unique_ptr<QObject> watchPowerEvents(std::function<void(bool)>)
{
    return nullptr;
}

} // namespace corvana
