#include "services/singbox/singbox_binary.h"

#include "base/app_logger.h"
#include "base/checked_write.h"
#include "base/log_tags.h"
#include "base/translation.h"
#include "platform/core_channel.h"
#include "platform/shipped_core.h"
#include "services/http_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QStandardPaths>

#include <memory>

#ifdef CORVANA_EMBEDDED_CORE_ASSETS
// The core's assets are compiled as a separate resource object; a static library keeps
// such an object only when something refers to its initialiser.
static void initEmbeddedCoreAssets()
{
    // Q_INIT_RESOURCE must be used outside a namespace, because it declares the initialiser at the
    // point of use; that is why this function stands before corvana opens.
    Q_INIT_RESOURCE(corvana_core_assets);
}
#endif

namespace corvana {

namespace {

#ifdef Q_OS_WIN
const QString kInstalledName = QStringLiteral("core.exe");
#else
const QString kInstalledName = QStringLiteral("core");
#endif

QString joinPath(const QString &dir, const QString &name)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(dir + u'/' + name);
#else
    return dir + u'/' + name;
#endif
}

void writeWhole(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileSystemError(file.errorString());
    // write() may only fill the buffer, so flush() is what brings a full disk to light here rather
    // than in close(), which returns nothing.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw FileSystemError(file.errorString());
    file.close();
}

// Rule sets are replaced in one step: the running core may read them at any moment.
void replaceFile(const QString &path, const QByteArray &bytes)
{
    QString reason;
    if (!writeFileChecked(path, bytes, &reason))
        throw FileSystemError(reason);
}

HttpRequest downloadRequest(const QUrl &url, int connectTimeoutMs, int transferTimeoutMs)
{
    HttpRequest request;
    request.url = url;
    // The transfer limit is given twice because sending and receiving are timed apart: with the
    // defaults, 15 s to connect, then up to 30 s for each of the two.
    request.timeouts = {connectTimeoutMs, transferTimeoutMs, transferTimeoutMs};
    request.maxBodyBytes = BodyLimits::ruleSet;
    return request;
}

} // namespace

const QStringList &SingboxBinary::binaryAssets()
{
    static const QStringList assets{kBinaryAsset};
    return assets;
}

// These names must match those in defaultRuleSetSources(): a download replaces the copied file
// because both write to the same path in baseDir().
const QStringList &SingboxBinary::ruleSetNames()
{
    static const QStringList names{QStringLiteral("geoip-cn.srs"), QStringLiteral("geosite-cn.srs")};
    return names;
}

QList<RuleSetSource> SingboxBinary::defaultRuleSetSources()
{
    return {
        {QStringLiteral("geoip-cn.srs"),
            QUrl(QStringLiteral("https://raw.githubusercontent.com/SagerNet/sing-geoip/rule-set/geoip-cn.srs"))},
        {QStringLiteral("geosite-cn.srs"),
            QUrl(QStringLiteral("https://raw.githubusercontent.com/SagerNet/sing-geosite/rule-set/geosite-cn.srs"))},
    };
}

SingboxBinary::SingboxBinary(CoreChannel &channel, SingboxBinaryOptions options)
    : m_channel(channel)
    , m_options(std::move(options))
{
#ifdef CORVANA_EMBEDDED_CORE_ASSETS
    // The static initialiser runs the registration once per process, however many objects are
    // built.
    static const bool registered = (initEmbeddedCoreAssets(), true);
    Q_UNUSED(registered);
#endif
    if (m_options.ruleSetSources.isEmpty())
        m_options.ruleSetSources = defaultRuleSetSources();
}

QString SingboxBinary::baseDir() const
{
    QString dir = m_options.baseDir;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    // The core's document, cache and logs are this user's business alone.
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Qt reports the rights of the current user beside those of the owner, so a directory of mode
    // 0700 reads as both sets together. Anything else, such as 0755 with its group and other bits,
    // is reset to the owner alone.
    if (QFileInfo(dir).permissions() != (owner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser))
        QFile::setPermissions(dir, owner);
    return dir;
}

QString SingboxBinary::binaryPath() const
{
    return joinPath(baseDir(), kInstalledName);
}

QCoro::Task<QString> SingboxBinary::resolveRunnableBinaryPath()
{
    const QString installed = binaryPath();
    if (QFileInfo::exists(installed))
        co_return installed;
    // The first candidate is the working directory.
    const QStringList candidates = localAssetCandidates(kBinaryAsset).mid(1);
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            co_return candidate;
    }
    // A missing core is not an error here: the installed path comes back anyway, and
    // SingboxService::startWithConfig() tests whether it exists and imports the core if not.
    co_return installed;
}

QCoro::Task<QString> SingboxBinary::configPath()
{
    co_return joinPath(baseDir(), QStringLiteral("config.json"));
}

QStringList SingboxBinary::localAssetCandidates(const QString &key) const
{
    QString relative = key;
    relative.replace(QStringLiteral("\\\\"), QStringLiteral("/"));
    const QString cwd = m_options.workingDir.isEmpty() ? QDir::currentPath() : m_options.workingDir;
    const QString exeDir
        = m_options.applicationDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_options.applicationDir;
    // The order is relied on elsewhere: resolveRunnableBinaryPath() drops the first entry, and
    // locateAsset() treats index 0 as the working directory. With exeDir /opt/corvana/bin the
    // second entry cleans up to /opt/corvana/share/corvana/ plus the key.
    return {
        cwd + u'/' + relative,
        QDir::cleanPath(exeDir + QStringLiteral("/../share/corvana/") + relative),
        exeDir + u'/' + relative,
        QDir::cleanPath(exeDir + QStringLiteral("/../Resources/") + relative),
    };
}

QString SingboxBinary::expectedCoreSha256() const
{
    return m_options.coreSha256 ? *m_options.coreSha256 : shippedCoreSha256();
}

bool SingboxBinary::isTrustedCoreSource(const QString &path, bool fromWorkingDir) const
{
    const QString expected = expectedCoreSha256();
    if (expected.isEmpty())
        return !fromWorkingDir;
    if (fileSha256(path).compare(expected, Qt::CaseInsensitive) == 0)
        return true;
    appLogger().w(
        log_tag::kSingboxBinary + QStringLiteral("ignoring a core whose SHA-256 is not the shipped one: ") + path);
    return false;
}

// A core that fails the digest rule does not end the search; it is skipped and the next candidate
// is tried, so a stale copy in one folder cannot hide the right one in another.
std::optional<QString> SingboxBinary::locateAsset(const QString &key) const
{
    const bool isCore = key == kBinaryAsset;
    const QString bundled = m_options.bundleRoot + key;
    if (QFileInfo(bundled).isFile() && (!isCore || isTrustedCoreSource(bundled, false)))
        return bundled;
    const QStringList candidates = localAssetCandidates(key);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QFileInfo info(candidates[i]);
        if (!info.isFile() || !info.isReadable())
            continue;
        if (isCore && !isTrustedCoreSource(candidates[i], i == 0))
            continue;
        return candidates[i];
    }
    return std::nullopt;
}

std::optional<QByteArray> SingboxBinary::loadAsset(const QString &key) const
{
    const auto path = locateAsset(key);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<qint64> SingboxBinary::assetSize(const QString &key) const
{
    const auto path = locateAsset(key);
    if (!path)
        return std::nullopt;
    return QFileInfo(*path).size();
}

bool SingboxBinary::isBinaryReady() const
{
    const QFileInfo installed(binaryPath());
    if (!installed.exists())
        return false;
    const auto shipped = assetSize(kBinaryAsset);
    if (shipped && installed.size() != *shipped) {
        appLogger().i(log_tag::kSingboxBinary
            + QStringLiteral("asset binary size changed (%1 → %2), will re-import")
                  .arg(installed.size())
                  .arg(*shipped));
        return false;
    }
    return true;
}

void SingboxBinary::copyRuleSetsFromAssets() const
{
    for (const QString &name : ruleSetNames()) {
        try {
            const auto bytes = loadAsset(QStringLiteral("assets/singbox/") + name);
            if (!bytes)
                continue;
            const QString target = joinPath(baseDir(), name);
            const QFileInfo existing(target);
            if (existing.exists() && existing.size() == bytes->size())
                continue;
            replaceFile(target, *bytes);
            appLogger().i(log_tag::kSingboxBinary
                + QStringLiteral("copied rule-set: %1 (%2 bytes)").arg(name).arg(bytes->size()));
        } catch (...) {
            appLogger().d(log_tag::kSingboxBinary + QStringLiteral("rule-set ") + name
                + QStringLiteral(" not in assets (non-fatal): ") + failureText(std::current_exception()));
        }
    }
}

void SingboxBinary::replaceBinary(const QByteArray &bytes) const
{
    const QString target = binaryPath();
    try {
        writeWhole(target, bytes);
        return;
    } catch (const FileSystemError &) {
        // Typically the file is in use by a running core; a running file can still be
        // unlinked (Linux) or may be released by now (Windows).
    }
    // The full content is staged first, so on this path the old core is deleted only once its
    // successor is on disk. QFile::rename() does not overwrite, hence the remove() before it.
    const QString staged = target + QStringLiteral(".new");
    try {
        writeWhole(staged, bytes);
    } catch (const FileSystemError &) {
        QFile::remove(staged);
        throw;
    }
    QFile::remove(target);
    QFile stagedFile(staged);
    if (!stagedFile.rename(target)) {
        const QString reason = stagedFile.errorString();
        QFile::remove(staged);
        throw SingboxError(QStringLiteral("无法替换 ") + target + QStringLiteral("（可能被占用）：") + reason);
    }
}

QCoro::Task<bool> SingboxBinary::ensureBinaryFromAssetsIfMissing(bool force)
{
    copyRuleSetsFromAssets();
    if (!force && isBinaryReady()) {
        appLogger().i(log_tag::kSingboxBinary + QStringLiteral("binary already exists, skipping import"));
        co_return false;
    }
    appLogger().i(log_tag::kSingboxBinary + QStringLiteral("importing binary: arch=n/a, fallback=") + kBinaryAsset);
    const auto bytes = loadAsset(kBinaryAsset);
    if (!bytes)
        throw SingboxError(trKey(QStringLiteral(QT_TR_NOOP("singbox.binary_not_found")))
                               .arg(binaryAssets().join(QStringLiteral(" / "))));
    appLogger().i(log_tag::kSingboxBinary + QStringLiteral("loaded raw binary: %1 bytes").arg(bytes->size()));
    replaceBinary(*bytes);

    const bool accepted = co_await m_channel.installBinary(binaryPath());
    if (!accepted)
        throw SingboxError(trKey(QStringLiteral(QT_TR_NOOP("singbox.install_permission_failed"))));
    co_return true;
}

QCoro::Task<> SingboxBinary::updateRuleSetsViaProxy(int mixedPort)
{
    // Nothing of this object is touched after the first download starts: it may be gone
    // by the time a download ends.
    const QString dir = baseDir();
    const QList<RuleSetSource> sources = m_options.ruleSetSources;
    const int connectTimeoutMs = m_options.downloadConnectTimeoutMs;
    const int transferTimeoutMs = m_options.downloadTimeoutMs;
    const auto client = std::make_unique<HttpClient>(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(mixedPort)));

    for (const auto &[name, url] : sources) {
        try {
            const HttpResponse response
                = co_await client->send(downloadRequest(url, connectTimeoutMs, transferTimeoutMs));
            if (response.status != 200 || response.body.isEmpty())
                continue;
            replaceFile(joinPath(dir, name), response.body);
            appLogger().i(log_tag::kSingboxBinary
                + QStringLiteral("updated rule-set: %1 (%2 bytes)").arg(name).arg(response.body.size()));
        } catch (const HttpError &error) {
            // An answer other than 2xx is not a failure of the download itself.
            if (error.kind() == HttpError::Kind::BadResponse)
                continue;
            appLogger().d(log_tag::kSingboxBinary + QStringLiteral("rule-set update failed for ") + name
                + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        } catch (...) {
            appLogger().d(log_tag::kSingboxBinary + QStringLiteral("rule-set update failed for ") + name
                + QStringLiteral(": ") + failureText(std::current_exception()));
        }
    }
}

} // namespace corvana
