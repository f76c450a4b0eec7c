#include "platform/system_proxy.h"

#include <QProcess>

#include <qcoro/qcoroprocess.h>

namespace corvana {

CommandRunner processRunner()
{
    return [](QString program, QStringList arguments) -> QCoro::Task<int> {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::MergedChannels);
        auto coProcess = qCoro(process);
        if (!co_await coProcess.start(QIODevice::ReadOnly, std::chrono::seconds(5)))
            co_return -1;
        if (!co_await coProcess.waitForFinished(std::chrono::seconds(10))) {
            process.kill();
            co_return -1;
        }
        co_return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
}

} // namespace corvana
