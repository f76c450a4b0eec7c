#pragma once

#include <QProcess>

namespace corvana::test {

// Ends a child the test started: asked politely first, killed when it does not go within
// `graceMs`, and always reaped so no zombie outlives the test.
inline void stopProcess(QProcess &process, int graceMs = 5000)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs))
        process.kill();
    process.waitForFinished(1000);
}

} // namespace corvana::test
