#include "services/app_list_service.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "platform/core_channel.h"

#include "services/singbox/singbox_binary.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <memory>

#ifndef Q_OS_WIN
#include "platform/linux/proc_processes.h"
#endif

namespace corvana {

namespace {

constexpr int kTasklistTimeoutMs = 10000;

} // namespace

AppListService::AppListService(CoreChannel &channel, ProcessSource processes, QStringList ownNames)
    : m_channel(channel)
    , m_processes(processes ? std::move(processes) : ProcessSource(&AppListService::systemProcessNames))
    , m_ownNames(ownNames.isEmpty() ? ownProcessNames() : std::move(ownNames))
{ }

QStringList AppListService::ownProcessNames()
{
    QStringList names{QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
        QFileInfo(SingboxBinary::kBinaryAsset).fileName(), QStringLiteral("corvana-standin-core"),
        QStringLiteral("corvana-core-helper"), QStringLiteral("corvana-core-helper.exe")};
    names.removeAll(QString());
    names.removeDuplicates();
    return names;
}

QStringList AppListService::parseTasklistCsv(const QString &output)
{
    // Takes a line such as "chrome.exe","1234","Console" down to chrome.exe; a line that does not
    // open with a quoted, non-empty field is skipped.
    static const QRegularExpression firstField(QStringLiteral("^\"([^\"]+)\""));
    QStringList names;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        // Trimming also drops the carriage return that Windows line ends leave after the split.
        const QRegularExpressionMatch match = firstField.match(line.trimmed());
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1).trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QStringList AppListService::uniqueSorted(QStringList names)
{
    // Case counts here but not in the sort: "App.exe" and "app.exe" both stay, and the stable sort
    // keeps them in the order found.
    names.removeDuplicates();
    std::stable_sort(
        names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    return names;
}

QCoro::Task<QStringList> AppListService::tasklistNames(QString program)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments({QStringLiteral("/fo"), QStringLiteral("csv"), QStringLiteral("/nh")});
    // Followed through its state changes: QCoro's start and finish waits sit out their whole
    // limit when the program is missing (no finished signal ever comes).
    process->start(QIODevice::ReadOnly);
    QDeadlineTimer deadline(kTasklistTimeoutMs);
    while (process->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (!co_await qCoro(
                process.get(), &QProcess::stateChanged, std::chrono::milliseconds(deadline.remainingTime())))
            break;
    }
    if (process->error() == QProcess::FailedToStart) {
        appLogger().w(log_tag::kAppList + QStringLiteral("tasklist did not start"));
        co_return QStringList();
    }
    if (process->state() != QProcess::NotRunning)
        process->kill();
    // Whatever arrived is used even when the program failed part-way.
    co_return parseTasklistCsv(QString::fromLocal8Bit(process->readAllStandardOutput()));
}

QCoro::Task<QStringList> AppListService::systemProcessNames()
{
#ifdef Q_OS_WIN
    co_return co_await tasklistNames(QStringLiteral("tasklist"));
#else
    co_return procProcessNames();
#endif
}

QCoro::Task<QList<PickableEntry>> AppListService::fetchRunningProcesses()
{
    QStringList names;
    try {
        const ProcessSource source = m_processes;
        names = co_await source();
    } catch (const std::exception &error) {
        appLogger().w(
            log_tag::kAppList + QStringLiteral("running processes failed: ") + QString::fromUtf8(error.what()));
    }
    QList<PickableEntry> entries;
    for (const QString &name : uniqueSorted(names))
        entries.append(PickableEntry{name, name, {}, PickableEntry::Running});
    co_return entries;
}

QCoro::Task<QList<PickableEntry>> AppListService::fetchProgramChoices()
{
    QList<InstalledApp> apps;
    try {
        apps = co_await m_channel.getInstalledApps();
    } catch (const std::exception &error) {
        appLogger().w(
            log_tag::kAppList + QStringLiteral("installed applications failed: ") + QString::fromUtf8(error.what()));
    }
    // Program names compare as the system does: without case on Windows.
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    QStringList taken = m_ownNames;
    QList<PickableEntry> entries;
    for (const InstalledApp &app : std::as_const(apps)) {
        const QString program = app.executable.trimmed();
        if (program.isEmpty() || taken.contains(program, cs))
            continue;
        taken << program;
        QByteArray icon;
        if (!app.icon.isEmpty()) {
            if (auto decoded
                = QByteArray::fromBase64Encoding(app.icon.toLatin1(), QByteArray::AbortOnBase64DecodingErrors))
                icon = *decoded;
        }
        const QString appName = app.appName.trimmed();
        entries.append(PickableEntry{appName.isEmpty() ? program : appName, program, icon, PickableEntry::Installed});
    }
    // Awaited into a variable first: g++ 12 loses the temporary of a co_await in a range-for.
    const QList<PickableEntry> running = co_await fetchRunningProcesses();
    for (PickableEntry entry : running) {
        if (taken.contains(entry.packageName, cs))
            continue;
        entry.section = PickableEntry::Running;
        entries.append(entry);
    }
    co_return entries;
}

QCoro::Task<QList<PickableEntry>> AppListService::fetchInstalledApps()
{
    const QList<InstalledApp> apps = co_await m_channel.getInstalledApps();
    QList<PickableEntry> entries;
    for (const InstalledApp &app : apps) {
        const QString packageName = app.packageName.trimmed();
        // Rules match the package name, so a row without one would be useless.
        if (packageName.isEmpty())
            continue;
        const QString appName = app.appName.trimmed();
        QByteArray icon;
        if (!app.icon.isEmpty()) {
            // Decoding is strict, and a malformed icon costs only the icon: the application is
            // still listed.
            auto decoded = QByteArray::fromBase64Encoding(app.icon.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                icon = *decoded;
        }
        entries.append(PickableEntry{appName.isEmpty() ? packageName : appName, packageName, icon});
    }
    co_return entries;
}

} // namespace corvana
