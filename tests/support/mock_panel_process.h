/*
 * Runs the mock panel as a child process, reads the port it chose from its standard output and
 * builds addresses from it. waitForLine is the one reader of that output, used by start() and
 * mailedCode(), and it uses up the lines it passes. Lines must therefore be asked for in the order
 * they are printed. Until start() has returned true the port is 0 and the addresses lead nowhere.
 */
#pragma once

#include "support/process_teardown.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvana::test {

// One running corvana-mock-panel on a free port, stopped with the object.
class MockPanelProcess
{
public:
    bool start(const QStringList &args = {})
    {
        m_process.setProgram(QStringLiteral(CORVANA_BINARY_DIR "/tools/corvana-mock-panel"));
        m_process.setArguments(
            QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--quiet")} + args);
        // Errors go straight to the test's own error output, while standard output stays readable
        // for waitForLine.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        const auto line = waitForLine(
            QRegularExpression(QStringLiteral("^corvana-mock-panel listening on http://127\\.0\\.0\\.1:(\\d+)$")));
        if (!line)
            return false;
        m_port = line->captured(1).toInt();
        return m_port > 0;
    }

    ~MockPanelProcess() { stopProcess(m_process); }

    int port() const { return m_port; }
    // The address the client activates (the API lives under "/api/v1/").
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Takes the path without a leading slash, api("user") giving "/api/v1/user"; url() needs the
    // slash.
    QUrl api(const QString &path) const { return url(QStringLiteral("/api/v1/") + path); }
    QUrl url(const QString &pathAndQuery) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
    }

    // The next line of standard output that matches, read within the time limit.
    std::optional<QRegularExpressionMatch> waitForLine(const QRegularExpression &pattern, int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            m_output += m_process.readAllStandardOutput();
            qsizetype end;
            // Lines that do not match are dropped. What follows a match, or an unfinished line,
            // stays in m_output for the next call.
            while ((end = m_output.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(m_output.left(end));
                m_output.remove(0, end + 1);
                const auto match = pattern.match(line);
                if (match.hasMatch())
                    return match;
            }
            // Checked after the output is searched, so the last lines of a process that has ended
            // still count.
            if (clock.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(100);
        }
    }

    QString mailedCode(const QString &email)
    {
        // The address is escaped so that its "." or "+" matches literally. The result is empty
        // when no such line comes within the default 5 seconds.
        const auto match = waitForLine(QRegularExpression(
            QStringLiteral("^\\[mail\\] code for %1: (\\d{6})$").arg(QRegularExpression::escape(email))));
        return match ? match->captured(1) : QString();
    }

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
    int m_port = 0;
};

} // namespace corvana::test
