/*
 * Runs the tool as a child process, hands it the whole input and blocks until it ends, so a test
 * can check its exit code and both streams.
 */
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace corvana::test {

// One run of the built corvana-cli with the given standard input.
struct CliResult
{
    // Stays -1, with both streams empty, when the start, the 30-second wait or a normal exit
    // fails.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline CliResult runCli(const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral(CORVANA_BINARY_DIR "/tools/corvana-cli"), args);
    CliResult result;
    if (!process.waitForStarted(10000))
        return result;
    process.write(input);
    // Signals end of input; a tool reading to the end would otherwise wait.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace corvana::test
