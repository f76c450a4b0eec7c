#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <utility>

namespace corvana {

class CoreChannel;

// A core-runtime failure whose text is ready to show as it is (translated, or a fixed
// message with the system's reason).
class SingboxError : public std::runtime_error
{
public:
    // What callers tell apart without reading the (translated) text.
    enum class Kind {
        General,
        // The user refused the administrator prompt.
        AuthCancelled,
        // TUN mode needs administrator rights this machine cannot grant (no elevator, no
        // trusted helper).
        ElevationUnavailable,
    };

    explicit SingboxError(const QString &text, Kind kind = Kind::General)
        : std::runtime_error(text.toStdString())
        , m_text(text)
        , m_kind(kind)
    { }
    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    QString m_text;
    Kind m_kind;
};

// A file could not be created, written or renamed; the message is the system's reason.
class FileSystemError : public std::runtime_error
{
public:
    explicit FileSystemError(const QString &text)
        : std::runtime_error(text.toStdString())
    { }
};

using RuleSetSource = std::pair<QString, QUrl>;

struct SingboxBinaryOptions
{
    // The application support directory; empty means the platform's application data
    // location.
    QString baseDir;
    // Where asset keys resolve first: the Qt resources compiled into the client.
    QString bundleRoot = QStringLiteral(":/");
    // The folders the local asset candidates start from; empty means the current directory
    // and the directory of the running executable.
    QString workingDir;
    QString applicationDir;
    // SHA-256 an imported core must have; no value means the digest this build recorded,
    // empty means the build knows none (then nothing is imported from the working directory).
    std::optional<QString> coreSha256;
    // Rule-set downloads, file name and URL, in the order they are fetched.
    QList<RuleSetSource> ruleSetSources;
    int downloadConnectTimeoutMs = 15000;
    // Sending the request, and then receiving the whole file, each within this time: a
    // stalled download would otherwise hold the refresh for ever.
    int downloadTimeoutMs = 30000;
};

// The files the proxy core needs on disk: its executable copied out of the assets into the
// application support directory (where the native channel can make it runnable), the two
// rule sets the configuration names, and the configuration path.
//
// An asset key ("assets/singbox/sing-box.exe") is looked up in the bundle compiled into the
// client (":/" + key; present in release builds made with CORVANA_CORE_BINARY and
// CORVANA_RULESET_DIR). When the bundle lacks it, the first readable local candidate is
// used, in this order:
//   1. <current directory>/<key>
//   2. <executable's directory>/../share/corvana/<key>   (installed layout: bin/, share/)
//   3. <executable's directory>/<key>                   (portable layout, development build)
//   4. <executable's directory>/../Resources/<key>      (application bundle)
// The core is never run from the working directory, which anyone may have planted files in:
// from there it is only imported, and only when its digest is the one the build recorded.
// Where the build recorded a digest, every imported core must have it.
class SingboxBinary
{
public:
    // The shipped executable keeps this name on every platform.
    static inline const QString kBinaryAsset = QStringLiteral("assets/singbox/sing-box.exe");
    static const QStringList &binaryAssets();
    static const QStringList &ruleSetNames();
    // The published binary rule sets of the core's project: China IP ranges, China domains.
    static QList<RuleSetSource> defaultRuleSetSources();

    explicit SingboxBinary(CoreChannel &channel, SingboxBinaryOptions options = {});

    // The application support directory, created with its parents when missing.
    [[nodiscard]] QString baseDir() const;
    [[nodiscard]] QString binaryPath() const;

    // The installed executable when present, else the first local candidate of the shipped
    // one outside the working directory, else the installed path anyway.
    QCoro::Task<QString> resolveRunnableBinaryPath();
    QCoro::Task<QString> configPath();
    // Copies the rule sets, then installs the executable when it is missing, differs in
    // size from the shipped one, or force is set. True when an executable was written and
    // accepted by the native side; throws SingboxError (or the channel's PlatformError).
    QCoro::Task<bool> ensureBinaryFromAssetsIfMissing(bool force = false);
    // Downloads the rule sets through the core's mixed inbound; a file that cannot be
    // fetched stays as it is. Never throws.
    QCoro::Task<> updateRuleSetsViaProxy(int mixedPort);

    [[nodiscard]] QStringList localAssetCandidates(const QString &key) const;
    [[nodiscard]] std::optional<QByteArray> loadAsset(const QString &key) const;
    [[nodiscard]] std::optional<qint64> assetSize(const QString &key) const;
    // Present and, where the shipped size is known, of that size.
    [[nodiscard]] bool isBinaryReady() const;
    void copyRuleSetsFromAssets() const;

private:
    [[nodiscard]] std::optional<QString> locateAsset(const QString &key) const;
    [[nodiscard]] QString expectedCoreSha256() const;
    [[nodiscard]] bool isTrustedCoreSource(const QString &path, bool fromWorkingDir) const;
    void replaceBinary(const QByteArray &bytes) const;

    CoreChannel &m_channel;
    SingboxBinaryOptions m_options;
};

} // namespace corvana
