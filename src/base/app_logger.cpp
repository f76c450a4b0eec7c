/*
 * Takes log events from any thread to two places, the console and a bounded list in memory.
 * AppLogger::log has formatLogEvent frame and colour the message, then BufferedOutput::output
 * writes those lines to logConsole() and runs stripDecoration over them to get back the plain text
 * that LogBuffer stores. The framing and the stripping patterns therefore belong together: change
 * one and the other must follow. Qt's own messages join the same path once
 * installQtMessageHandler() has run.
 */
#include "base/app_logger.h"
#include "base/log_tags.h"

#include <QLocale>

#include <cstdio>
#include <exception>

#include <zlib.h>

namespace corvana {

QString LogEntry::timeStr() const
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

LogBuffer &LogBuffer::instance()
{
    static LogBuffer buffer;
    return buffer;
}

void LogBuffer::add(LogLevel level, const QString &message)
{
    add(level, message, QDateTime::currentDateTime());
}

void LogBuffer::add(LogLevel level, const QString &message, const QDateTime &time)
{
    const QMutexLocker lock(&m_mutex);
    m_entries.push_back(LogEntry{time, level, message});
    // The 501st event pushes out the first, so the list never stays above kCapacity.
    if (qsizetype(m_entries.size()) > kCapacity)
        m_entries.pop_front();
}

QList<LogEntry> LogBuffer::entries() const
{
    const QMutexLocker lock(&m_mutex);
    // A copy made under the lock lets callers walk the entries while other threads keep logging.
    return QList<LogEntry>(m_entries.begin(), m_entries.end());
}

void LogBuffer::clear()
{
    const QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

qsizetype LogBuffer::size() const
{
    const QMutexLocker lock(&m_mutex);
    return qsizetype(m_entries.size());
}

QChar LogBuffer::levelLetter(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QLatin1Char('D');
    case LogLevel::Info:
        return QLatin1Char('I');
    case LogLevel::Warning:
        return QLatin1Char('W');
    case LogLevel::Error:
        return QLatin1Char('E');
    // Trace and Fatal have no letter of their own and export as '?'.
    default:
        return QLatin1Char('?');
    }
}

QString LogBuffer::exportText() const
{
    QString out;
    // entries() takes the non-recursive mutex itself, so locking it here as well would deadlock.
    for (const auto &entry : entries()) {
        out += entry.timeStr();
        out += QStringLiteral(" [");
        out += levelLetter(entry.level);
        out += QStringLiteral("] ");
        out += entry.message;
        out += QLatin1Char('\n');
    }
    return out;
}

std::optional<QString> LogBuffer::exportCompressed() const
{
    const QString text = exportText();
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return QString::fromLatin1(gzipCompress(text.toUtf8()).toBase64());
}

QByteArray gzipCompress(const QByteArray &data)
{
    z_stream zs{};
    // windowBits 15 + 16 selects the gzip wrapper.
    if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    // deflateBound() gives the worst-case size, so the single Z_FINISH call below can complete;
    // anything but Z_STREAM_END then counts as failure and yields an empty array.
    out.resize(qsizetype(deflateBound(&zs, uLong(data.size()))) + 32);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto produced = qsizetype(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return {};
    out.resize(produced);
    return out;
}

namespace {

const QString kTopFrame = QStringLiteral("┌") + QString(119, QChar(0x2500));
const QString kBottomFrame = QStringLiteral("└") + QString(119, QChar(0x2500));

int colourIndex(LogLevel level)
{
    switch (level) {
    case LogLevel::Info:
        return 12;
    case LogLevel::Warning:
        return 208;
    case LogLevel::Error:
        return 196;
    case LogLevel::Fatal:
        return 199;
    case LogLevel::Trace:
        return 244;
    case LogLevel::Debug:
        break;
    }
    return -1;
}

QString emoji(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("🐛");
    case LogLevel::Info:
        return QStringLiteral("💡");
    case LogLevel::Warning:
        return QStringLiteral("\u26A0\uFE0F");
    case LogLevel::Error:
        return QStringLiteral("⛔");
    case LogLevel::Fatal:
        return QStringLiteral("👾");
    case LogLevel::Trace:
        break;
    }
    return {};
}

} // namespace

QStringList formatLogEvent(LogLevel level, const QString &message)
{
    const QStringList messageLines = message.split(QLatin1Char('\n'));
    QStringList lines;
    lines.reserve(messageLines.size() + 2);
    lines << kTopFrame;
    const QString lead = QStringLiteral("│ ") + emoji(level) + QLatin1Char(' ');
    for (const auto &line : messageLines)
        lines << lead + line;
    lines << kBottomFrame;

    // Colour is opened and closed on each line, frames included, so an Info line reads
    // ESC[38;5;12m, text, ESC[0m and no colour runs into later output.
    if (const int colour = colourIndex(level); colour >= 0) {
        const QString on = QStringLiteral("\x1b[38;5;%1m").arg(colour);
        const QString off = QStringLiteral("\x1b[0m");
        for (auto &line : lines)
            line = on + line + off;
    }
    return lines;
}

BufferedOutput::BufferedOutput(LogBuffer &buffer, bool writeToStdout)
    : m_buffer(buffer)
    , m_writeToStdout(writeToStdout)
{ }

const QRegularExpression &BufferedOutput::ansiRe()
{
    static const QRegularExpression re(QStringLiteral("\\x1B\\[[0-9;]*m"));
    return re;
}

const QRegularExpression &BufferedOutput::decorationRe()
{
    static const QRegularExpression re(QStringLiteral("^[┌└├│─\\-+|]+\\s*$|^\\x1B\\[[0-9;]*m[┌└├│─\\-+|]+"));
    return re;
}

const QRegularExpression &BufferedOutput::prefixRe()
{
    static const QRegularExpression re(QStringLiteral("^[│|]\\s?"));
    return re;
}

std::optional<QString> BufferedOutput::stripDecoration(const QStringList &lines)
{
    QStringList kept;
    for (QString line : lines) {
        // Colours must go before the decoration test: a coloured message line also matches
        // decorationRe() and would be dropped. Without them "│ 💡 text" has text after the bar, is
        // kept, and becomes "💡 text".
        line.remove(ansiRe());
        if (decorationRe().match(line).hasMatch())
            continue;
        const auto prefix = prefixRe().match(line);
        if (prefix.hasMatch())
            line.remove(prefix.capturedStart(), prefix.capturedLength());
        if (line.trimmed().isEmpty())
            continue;
        kept << line;
    }
    // Only frames and blanks were left, as for a Trace event with an empty message; the buffer
    // then gets no entry.
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QLatin1Char('\n'));
}

void BufferedOutput::output(LogLevel level, const QStringList &lines)
{
    // One event at a time, so blocks from two threads never interleave on the console and
    // reach the buffer in the order they were written.
    static QRecursiveMutex outputMutex;
    const QMutexLocker lock(&outputMutex);
    // The mutex is shared by all BufferedOutput objects, and recursive so that a Qt message raised
    // in here can be logged on the same thread without deadlock.
    if (m_writeToStdout) {
        const QByteArray block = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
        std::FILE *stream = logConsole();
        std::fwrite(block.constData(), 1, std::size_t(block.size()), stream);
        std::fflush(stream);
    }
    if (auto message = stripDecoration(lines))
        m_buffer.add(level, *message);
}

AppLogger::AppLogger(LogBuffer &buffer, bool writeToStdout)
    : m_output(buffer, writeToStdout)
{ }

void AppLogger::log(LogLevel level, const QString &message) noexcept
{
    // Nothing may leave a noexcept function, or the process terminates. The fallback uses plain
    // stdio rather than the logger, which could fail again.
    try {
        m_output.output(level, formatLogEvent(level, message));
    } catch (const std::exception &ex) {
        std::fprintf(stdout, "logger failure: %s\n", ex.what());
        std::fflush(stdout);
    } catch (...) {
        std::fprintf(stdout, "logger failure: unknown exception\n");
        std::fflush(stdout);
    }
}

QString clipForLog(const QString &text, qsizetype maxChars)
{
    if (maxChars < 0 || text.size() <= maxChars)
        return text;
    // Sizes count UTF-16 units: 1000 units at limit 300 give the first 300 and "…(700 more)", or
    // 299 and 701 if the cut would split a pair.
    qsizetype cut = maxChars;
    // Never split a surrogate pair.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("…(%1 more)").arg(text.size() - cut);
}

QString failureText(const std::exception_ptr &failure)
{
    // failure must hold an exception; rethrowing a null pointer is undefined.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &ex) {
        // A failure can carry a server's own text (a panel message, a parser's excerpt).
        return clipForLog(QString::fromUtf8(ex.what()));
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// Null means stdout. The stream is borrowed and never closed here, and the pointer has no lock, so
// set it before other threads log.
static std::FILE *g_console = nullptr;

std::FILE *logConsole()
{
    return g_console ? g_console : stdout;
}

void setLogConsole(std::FILE *stream)
{
    g_console = stream;
}

AppLogger &appLogger()
{
    // Constructing the logger first creates LogBuffer::instance(), so the buffer is destroyed
    // after the logger that refers to it.
    static AppLogger logger;
    return logger;
}

static void qtMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        appLogger().d(log_tag::kQt + msg);
        break;
    case QtWarningMsg:
        appLogger().w(log_tag::kQt + msg);
        break;
    case QtCriticalMsg:
    // Qt aborts the process itself after a fatal message, so recording it is enough here.
    case QtFatalMsg:
        appLogger().e(log_tag::kQt + msg);
        break;
    }
}

void installQtMessageHandler()
{
    qInstallMessageHandler(qtMessageHandler);
}

} // namespace corvana
