#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace corvana {

// A failure reported by the platform layer. Callers act on `code` ("AUTH_CANCELLED": the
// user declined the elevation prompt) and show `message`, or `details` when it is empty.
class PlatformError : public std::runtime_error
{
public:
    PlatformError(QString code, QString message, QString details = QString())
        : std::runtime_error((message.isEmpty() ? details : message).toStdString())
        , m_code(std::move(code))
        , m_message(std::move(message))
        , m_details(std::move(details))
    { }

    [[nodiscard]] const QString &code() const { return m_code; }
    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] const QString &details() const { return m_details; }

    static inline const QString kAuthCancelled = QStringLiteral("AUTH_CANCELLED");

private:
    QString m_code;
    QString m_message;
    QString m_details;
};

struct InstalledApp
{
    QString packageName;
    QString appName;
    // Base64 of a PNG image; empty when the application has no usable icon.
    QString icon;
    // The file name of the program it starts, as a process list shows it ("firefox-esr",
    // "chrome.exe"); empty when it is not known.
    QString executable;
};

// Starts, watches and ends the proxy core process, and answers the few questions about the
// machine that need native code. One implementation per platform (createCoreChannel).
class CoreChannel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the core on the configuration file; a core started earlier by this channel is
    // ended first. True when the process was started. TUN mode asks the user for
    // administrator rights where the process does not have them already.
    virtual QCoro::Task<bool> start(QString binaryPath, QString configPath, bool tunMode) = 0;
    // Ends the core started by start(); completes at once when none runs.
    virtual QCoro::Task<> stop() = 0;
    // Whether the core process is alive; no value when the platform cannot tell, which
    // callers read as not running.
    virtual QCoro::Task<std::optional<bool>> isRunning() = 0;
    // Prepares the executable just written at path to be run; true when it is ready.
    virtual QCoro::Task<bool> installBinary(QString path) = 0;
    virtual QCoro::Task<QList<InstalledApp>> getInstalledApps() = 0;

    // The last lines the core wrote to its standard output and error, oldest first, where
    // the platform captures them; each line cut to a few hundred characters.
    [[nodiscard]] virtual QStringList recentOutput() const { return {}; }

    // Where a core started in this mode keeps its cache and reads its rule sets, when that
    // is not the application support directory: an elevated core works in a directory only
    // administrators can change. Empty otherwise.
    [[nodiscard]] virtual QString privateCoreDirectory(bool tunMode) const
    {
        Q_UNUSED(tunMode);
        return {};
    }

    // Longest core output line kept or logged; the rest is cut and marked with "…".
    static constexpr qsizetype kMaxOutputLineChars = 300;
    static QString clipOutputLine(const QString &line)
    {
        if (line.size() <= kMaxOutputLineChars)
            return line;
        return line.left(kMaxOutputLineChars) + QChar(0x2026);
    }

signals:
    // A core started by start() ended without stop() or another start() asking it to;
    // code is its exit code, -1 when it was killed by a signal or crashed.
    void coreExited(int code);
};

// The implementation for the platform this build runs on.
std::unique_ptr<CoreChannel> createCoreChannel();

} // namespace corvana
