#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <deque>
#include <exception>
#include <optional>

namespace corvana {

enum class LogLevel { Trace, Debug, Info, Warning, Error, Fatal };

struct LogEntry
{
    QDateTime time;
    LogLevel level = LogLevel::Info;
    QString message;

    // "HH:mm:ss" in local time.
    [[nodiscard]] QString timeStr() const;
};

// The last 500 log events without their console decoration, for the log viewer and for
// copying the log to support. Lives only in memory. Safe to use from any thread: Qt calls
// the message handler, and so the logger, from its own threads too.
class LogBuffer
{
public:
    static constexpr qsizetype kCapacity = 500;

    static LogBuffer &instance();

    void add(LogLevel level, const QString &message);
    void add(LogLevel level, const QString &message, const QDateTime &time);
    [[nodiscard]] QList<LogEntry> entries() const;
    [[nodiscard]] qsizetype size() const;
    void clear();

    // One line per entry: "HH:mm:ss [L] message\n".
    [[nodiscard]] QString exportText() const;
    // The export gzipped and Base64-encoded; no value when the export is empty or blank.
    [[nodiscard]] std::optional<QString> exportCompressed() const;

    static QChar levelLetter(LogLevel level);

private:
    mutable QMutex m_mutex;
    std::deque<LogEntry> m_entries;
};

// gzip (RFC 1952) at level 6, 15-bit window, memory level 8.
QByteArray gzipCompress(const QByteArray &data);

// Console framing of one event, colour escapes included.
QStringList formatLogEvent(LogLevel level, const QString &message);

// Writes framed lines to standard output and files the undecorated text in a LogBuffer.
class BufferedOutput
{
public:
    explicit BufferedOutput(LogBuffer &buffer, bool writeToStdout = true);

    void output(LogLevel level, const QStringList &lines);

    // The undecorated message the buffer receives for these lines, if any.
    static std::optional<QString> stripDecoration(const QStringList &lines);

    static const QRegularExpression &ansiRe();
    static const QRegularExpression &decorationRe();
    static const QRegularExpression &prefixRe();

private:
    LogBuffer &m_buffer;
    bool m_writeToStdout;
};

class AppLogger
{
public:
    explicit AppLogger(LogBuffer &buffer = LogBuffer::instance(), bool writeToStdout = true);

    void d(const QString &message) { log(LogLevel::Debug, message); }
    void i(const QString &message) { log(LogLevel::Info, message); }
    void w(const QString &message) { log(LogLevel::Warning, message); }
    void e(const QString &message) { log(LogLevel::Error, message); }
    void log(LogLevel level, const QString &message) noexcept;

private:
    BufferedOutput m_output;
};

// Where the framed console copy goes: standard output unless a tool needs that for itself.
std::FILE *logConsole();
void setLogConsole(std::FILE *stream);

// A text quoted in a log line (an answer body, a document), cut to its first maxChars
// characters with "…(N more)" after it, so one odd answer cannot flood the log.
QString clipForLog(const QString &text, qsizetype maxChars = 300);

// The text of a caught failure, for the "context phrase + failure text" log lines.
QString failureText(const std::exception_ptr &failure);

// The process-wide logger.
AppLogger &appLogger();

// Routes Qt's own warnings (QML errors and the like) into the application log.
void installQtMessageHandler();

} // namespace corvana
