// The Windows core channel: a thin Qt face on the Win32 code of win_core_process and
// win_installed_apps.

#include "platform/core_channel.h"
#include "platform/shipped_core.h"
#include "platform/windows/win_core_process.h"
#include "platform/windows/win_elevated_core.h"
#include "platform/windows/win_installed_apps.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <windows.h>

#include <algorithm>

namespace corvana {

namespace {

// Passed to the core process as the time limit for a stop.
constexpr unsigned long kStopWaitMs = 3000;
constexpr int kWatchIntervalMs = 250;
// Rule sets looked up beside the configuration; those present are handed to the elevated helper.
const QStringList kCompanionFiles{QStringLiteral("geoip-cn.srs"), QStringLiteral("geosite-cn.srs")};

// Gives Win32 calls backslashes in place of Qt's forward slashes.
std::wstring wide(const QString &text)
{
    return QDir::toNativeSeparators(text).toStdWString();
}

// The detail text stays empty when the failure carries no Win32 error number.
PlatformError toPlatformError(const win::Win32Failure &failure)
{
    return PlatformError(QString::fromStdString(failure.code()), QString::fromStdWString(failure.message()),
        failure.error() ? QStringLiteral("Win32 error %1").arg(failure.error()) : QString());
}

// The program a DisplayIcon value points at ("C:\\Program Files\\App\\app.exe",0), as
// the process list names it; empty when the icon is not an executable's.
QString iconExecutable(QString displayIcon)
{
    displayIcon = displayIcon.trimmed();
    if (displayIcon.startsWith(u'"')) {
        const qsizetype close = displayIcon.indexOf(u'"', 1);
        displayIcon = close < 0 ? displayIcon.mid(1) : displayIcon.mid(1, close - 1);
    } else if (const qsizetype comma = displayIcon.lastIndexOf(u','); comma > 0) {
        displayIcon = displayIcon.left(comma);
    }
    const QString name = QFileInfo(QDir::fromNativeSeparators(displayIcon.trimmed())).fileName();
    return name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) ? name : QString();
}

// Returns the PNG as Base64 text, or an empty string when the icon cannot be extracted, converted
// or encoded.
QString iconAsPng(const std::wstring &displayIcon)
{
    void *icon = win::extractIcon(displayIcon);
    if (!icon)
        return {};
    const QImage image = QImage::fromHICON(static_cast<HICON>(icon));
    // The image holds its own pixels by now, so the handle can go before encoding and is released
    // on the failure path too.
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
    WindowsCoreChannel()
    {
        // Nothing tells a Qt thread when a process handle signals; a light poll does.
        m_watch.setInterval(kWatchIntervalMs);
        QObject::connect(&m_watch, &QTimer::timeout, this, [this] {
            if (m_process.isRunning())
                return;
            // Stopped before the signal, so that an exit is reported once and a slot that starts
            // the core again does not have its new watch switched off.
            m_watch.stop();
            emit coreExited(int(m_process.exitCode()));
        });
    }

    QCoro::Task<bool> start(QString binaryPath, QString configPath, bool tunMode) override
    {
        // Keeps the poll from reporting an exit while the process is being replaced. If the start
        // fails, the watch stays off and no exit is signalled for a core that never ran.
        m_watch.stop();
        // Made absolute because the core gets the configuration's directory as its working
        // directory, where a relative path would resolve differently.
        const QString config = QFileInfo(configPath).absoluteFilePath();
        try {
            if (tunMode)
                startElevated(QFileInfo(binaryPath).absoluteFilePath(), config);
            else
                m_process.start(wide(binaryPath), wide(config), wide(QFileInfo(config).absolutePath()));
        } catch (const win::Win32Failure &failure) {
            throw toPlatformError(failure);
        }
        m_watch.start();
        co_return true;
    }

    // Empty both outside TUN mode and when the protected directory cannot be obtained; the failure
    // itself is not passed on.
    [[nodiscard]] QString privateCoreDirectory(bool tunMode) const override
    {
        if (!tunMode)
            return {};
        try {
            return QString::fromStdWString(win::protectedRuntimeDirectory());
        } catch (const win::Win32Failure &) {
            return {};
        }
    }

    QCoro::Task<> stop() override
    {
        // Must come before the stop, or the poll could report the requested end as an unexpected
        // exit.
        m_watch.stop();
        try {
            m_process.stop(kStopWaitMs);
        } catch (const win::Win32Failure &failure) {
            throw toPlatformError(failure);
        }
        co_return;
    }

    QCoro::Task<std::optional<bool>> isRunning() override { co_return m_process.isRunning(); }

    // Copies nothing: a missing file raises BINARY_NOT_FOUND, while a file that exists but is not
    // a runnable executable gives false.
    QCoro::Task<bool> installBinary(QString path) override
    {
        const std::wstring native = wide(path);
        if (!win::fileExists(native))
            throw PlatformError(
                QStringLiteral("BINARY_NOT_FOUND"), QStringLiteral("No such file or directory: ") + path);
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
            app.executable = iconExecutable(QString::fromStdWString(entry.displayIcon));
            apps << app;
        }
        std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp &a, const InstalledApp &b) {
            return a.appName.compare(b.appName, Qt::CaseInsensitive) < 0;
        });
        co_return apps;
    }

private:
    // Root of trust for TUN mode: the helper beside the client under Program Files, which
    // only administrators can change, runs a copy of the core it verified itself.
    void startElevated(const QString &binary, const QString &config)
    {
        const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/corvana-core-helper.exe");
        const std::wstring nativeHelper = wide(helper);
        if (!win::fileExists(nativeHelper))
            throw PlatformError(QStringLiteral("ELEVATION_UNAVAILABLE"),
                QStringLiteral("TUN mode needs the privileged core helper %1, which is not "
                               "installed; reinstall the client")
                    .arg(QDir::toNativeSeparators(helper)));
        // The directory is checked as well as the file, because whoever can write to the directory
        // could replace a helper that is itself protected.
        if (!win::isAdminOnlyWritable(nativeHelper) || !win::isAdminOnlyChain(wide(QFileInfo(helper).absolutePath())))
            throw PlatformError(QStringLiteral("CORE_LOCATION_UNSAFE"),
                QStringLiteral("%1 can be changed without administrator rights; refusing to run it "
                               "as administrator")
                    .arg(QDir::toNativeSeparators(helper)));
        // An empty digest means this build ships no core, so TUN mode is refused whatever the file
        // is. The comparison is case-sensitive, so both digests must use lower-case hexadecimal.
        const QString expected = shippedCoreSha256();
        if (expected.isEmpty() || QString::fromStdString(win::fileSha256(wide(binary))) != expected)
            throw PlatformError(QStringLiteral("CORE_UNTRUSTED"),
                QStringLiteral("%1 is not the core this client was built with; refusing to run it "
                               "with administrator rights")
                    .arg(QDir::toNativeSeparators(binary)));
        // The order is fixed: the verb, core, configuration and this client's process id, then the
        // companion files. These come last because there may be none, one or two.
        std::vector<std::wstring> arguments{L"run", wide(binary), wide(config), std::to_wstring(GetCurrentProcessId())};
        const QString dir = QFileInfo(config).absolutePath();
        for (const QString &name : kCompanionFiles) {
            if (QFileInfo::exists(dir + u'/' + name))
                arguments.push_back(wide(dir + u'/' + name));
        }
        m_process.startElevated(nativeHelper, arguments);
    }

    win::CoreProcess m_process;
    QTimer m_watch;
};

} // namespace

std::unique_ptr<CoreChannel> createCoreChannel()
{
    return std::make_unique<WindowsCoreChannel>();
}

} // namespace corvana
