/*
 * Provides snapshot lookup by key and the runner that executes external commands as coroutines
 * with time limits.
 */
#include "platform/system_proxy.h"

#include <QProcess>

#include <qcoro/qcoroprocess.h>

namespace corvana {

// An absent key and a stored empty value look alike here; contains tells them apart.
QString ProxySnapshot::value(const QString &key) const
{
    for (const auto &[name, text] : values) {
        if (name == key)
            return text;
    }
    return {};
}

bool ProxySnapshot::contains(const QString &key) const
{
    for (const auto &entry : values) {
        if (entry.first == key)
            return true;
    }
    return false;
}

CommandRunner processRunner()
{
    // Parameters are taken by value because the coroutine outlives the call that started it.
    return [](QString program, QStringList arguments) -> QCoro::Task<CommandResult> {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        // Error output is merged in, so the result may hold messages as well as values.
        process.setProcessChannelMode(QProcess::MergedChannels);
        auto coProcess = qCoro(process);
        if (!co_await coProcess.start(QIODevice::ReadOnly, std::chrono::seconds(5)))
            co_return CommandResult{};
        if (!co_await coProcess.waitForFinished(std::chrono::seconds(10))) {
            process.kill();
            co_return CommandResult{};
        }
        CommandResult result;
        result.output = QString::fromUtf8(process.readAll());
        // A crashed process has no meaningful exit code, so -1 makes it fail the callers' check
        // for zero.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        co_return result;
    };
}

} // namespace corvana
