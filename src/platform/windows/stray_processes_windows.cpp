#include "platform/stray_processes.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "platform/windows/process_list_win.h"

#include <QDir>

namespace corvana {

void killStrayCoreProcesses(const QString &executablePath)
{
    const std::wstring path = QDir::toNativeSeparators(executablePath).toStdWString();
    for (const std::uint32_t pid : win::processesWithImage(path)) {
        if (win::terminateProcessById(pid))
            appLogger().d(log_tag::kSingboxService + QStringLiteral("killed orphaned PID %1").arg(pid));
        else
            appLogger().d(
                log_tag::kSingboxService + QStringLiteral("taskkill PID %1 failed (may need elevation)").arg(pid));
    }
}

} // namespace corvana
