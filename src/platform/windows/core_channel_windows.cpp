// The Windows core channel: a thin Qt face on the Win32 code of win_core_process and
// win_installed_apps.

#include "platform/core_channel.h"
#include "platform/windows/win_core_process.h"
#include "platform/windows/win_installed_apps.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <windows.h>

#include <algorithm>

namespace corvana {

namespace {

constexpr unsigned long kStopWaitMs = 3000;

std::wstring wide(const QString &text)
{
    return QDir::toNativeSeparators(text).toStdWString();
}

PlatformError toPlatformError(const win::Win32Failure &failure)
{
    return PlatformError(QString::fromStdString(failure.code()), QString::fromStdWString(failure.message()),
                         failure.error() ? QStringLiteral("Win32 error %1").arg(failure.error()) : QString());
}

QString iconAsPng(const std::wstring &displayIcon)
{
    void *icon = win::extractIcon(displayIcon);
    if (!icon)
        return {};
    const QImage image = QImage::fromHICON(static_cast<HICON>(icon));
    win::destroyIcon(icon);
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return QString::fromLatin1(png.toBase64());
}

class WindowsCoreChannel : public CoreChannel
{
public:
    QCoro::Task<bool> start(QString binaryPath, QString configPath, bool tunMode) override
    {
        const QString config = QFileInfo(configPath).absoluteFilePath();
        try {
            m_process.start(wide(binaryPath), wide(config), wide(QFileInfo(config).absolutePath()), tunMode);
        } catch (const win::Win32Failure &failure) {
            throw toPlatformError(failure);
        }
        co_return true;
    }

    QCoro::Task<> stop() override
    {
        try {
            m_process.stop(kStopWaitMs);
        } catch (const win::Win32Failure &failure) {
            throw toPlatformError(failure);
        }
        co_return;
    }

    QCoro::Task<std::optional<bool>> isRunning() override { co_return m_process.isRunning(); }

    QCoro::Task<bool> installBinary(QString path) override
    {
        const std::wstring native = wide(path);
        if (!win::fileExists(native))
            throw PlatformError(QStringLiteral("BINARY_NOT_FOUND"),
                                QStringLiteral("No such file or directory: ") + path);
        co_return win::isRunnableExecutable(native);
    }

    QCoro::Task<QList<InstalledApp>> getInstalledApps() override
    {
        QList<InstalledApp> apps;
        for (const win::UninstallEntry &entry : win::listUninstallEntries()) {
            InstalledApp app;
            app.packageName = QString::fromStdWString(entry.keyName);
            app.appName = QString::fromStdWString(entry.displayName).trimmed();
            app.icon = iconAsPng(entry.displayIcon);
            apps << app;
        }
        std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp &a, const InstalledApp &b) {
            return a.appName.compare(b.appName, Qt::CaseInsensitive) < 0;
        });
        co_return apps;
    }

private:
    win::CoreProcess m_process;
};

} // namespace

std::unique_ptr<CoreChannel> createCoreChannel()
{
    return std::make_unique<WindowsCoreChannel>();
}

} // namespace corvana
