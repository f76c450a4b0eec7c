#include "platform/system_proxy_keeper.h"

#include "base/app_logger.h"
#include "base/checked_write.h"
#include "base/json_read.h"
#include "base/log_tags.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvana {

namespace {

// Counts a write in progress for as long as it lives.
struct WriteScope
{
    explicit WriteScope(int &count)
        : m_count(count)
    {
        ++m_count;
    }
    ~WriteScope() { --m_count; }
    WriteScope(const WriteScope &) = delete;
    WriteScope &operator=(const WriteScope &) = delete;
    int &m_count;
};
// A handful of short desktop values; anything larger is not a file we wrote.
constexpr std::size_t kMaxSavedBytes = 64 * 1024;

} // namespace

SystemProxyKeeper::SystemProxyKeeper(std::unique_ptr<SystemProxy> backend, QString savedFile)
    : m_backend(std::move(backend))
    , m_savedFile(std::move(savedFile))
{ }

bool SystemProxyKeeper::isOurs(const ProxySnapshot &setting) const
{
    const std::optional<int> port = m_backend->loopbackPort(setting);
    if (!port)
        return false;
    if (m_ownPort)
        return *port == *m_ownPort;
    return *port >= kFirstOwnPort && *port <= kLastOwnPort;
}

QCoro::Task<> SystemProxyKeeper::set(QString host, int port)
{
    const SerialGate::Turn turn = co_await m_gate.enter();
    const WriteScope writing(m_writing);
    SystemProxy *backend = m_backend.get();
    const std::optional<ProxySnapshot> current = co_await backend->read();
    if (!current) {
        appLogger().w(
            log_tag::kSystemProxy + QStringLiteral("cannot read the current proxy setting; it will not be restored"));
    } else {
        // A setting that already points at one of our ports is ours (a restart, or a crash
        // left-over): what the user had is in the file already, or was lost with no way back.
        const std::optional<int> pointsAt = backend->loopbackPort(*current);
        const bool ours = pointsAt
            && ((m_ownPort && *pointsAt == *m_ownPort) || (*pointsAt >= kFirstOwnPort && *pointsAt <= kLastOwnPort));
        // Ours is still in effect from this run and another program has since pointed the
        // setting elsewhere: setting ours again must keep what the user had, not take the
        // other program's value for theirs.
        const bool takenOver = m_ownPort && (m_remembered.has_value() || loadSaved().has_value());
        if (!ours && !takenOver) {
            // Without a copy that survives us, pointing the desktop at our port could leave the
            // user on it for good (a crash, a full disk at quit): their setting stays as it is.
            if (!save(*current))
                throw SystemProxyError(QStringLiteral("singbox.system_proxy_not_saved"));
            m_remembered = *current;
            appLogger().d(log_tag::kSystemProxy + QStringLiteral("remembered the user's proxy setting"));
        }
    }
    co_await backend->set(host, port);
    m_ownPort = port;
}

QCoro::Task<> SystemProxyKeeper::clear()
{
    const SerialGate::Turn turn = co_await m_gate.enter();
    const WriteScope writing(m_writing);
    SystemProxy *backend = m_backend.get();
    const std::optional<ProxySnapshot> current = co_await backend->read();
    if (!current && !m_ownPort) {
        // Nothing to compare with: writing blindly could wipe the user's setting.
        appLogger().d(log_tag::kSystemProxy + QStringLiteral("cannot read the current proxy setting; left as it is"));
        co_return;
    }
    // Unreadable after we set it in this run: leaving it would point every application at a
    // port nobody listens on once we are gone, so ours is taken to be still in place.
    if (current && !isOurs(*current)) {
        // Whatever was remembered is stale once the user has chosen a setting of their own.
        forgetSaved();
        m_ownPort.reset();
        co_return;
    }
    // The copy of this run first: the file may have been lost or damaged since.
    const std::optional<ProxySnapshot> saved = m_remembered ? m_remembered : loadSaved();
    if (saved) {
        if (!co_await backend->restore(*saved, current.value_or(ProxySnapshot{}))) {
            // Keep the file: the next start tries again.
            appLogger().w(log_tag::kSystemProxy + QStringLiteral("restoring the user's proxy setting failed"));
            co_return;
        }
        appLogger().d(log_tag::kSystemProxy + QStringLiteral("restored the user's proxy setting"));
    } else {
        co_await backend->clear();
    }
    forgetSaved();
    m_ownPort.reset();
}

QCoro::Task<std::optional<ProxySnapshot>> SystemProxyKeeper::read()
{
    return m_backend->read();
}

QCoro::Task<bool> SystemProxyKeeper::restore(ProxySnapshot saved, ProxySnapshot current)
{
    return m_backend->restore(std::move(saved), std::move(current));
}

std::optional<int> SystemProxyKeeper::loopbackPort(const ProxySnapshot &setting) const
{
    return m_backend->loopbackPort(setting);
}

std::optional<ProxySnapshot> SystemProxyKeeper::loadSaved() const
{
    QFile file(m_savedFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.read(kMaxSavedBytes + 1);
    std::string reason;
    const std::optional<json::Value> document = json::tryParse(
        std::string_view(text.constData(), std::size_t(text.size())), kMaxSavedBytes, json::kMaxDepth, &reason);
    const json::Value *values = document ? json::member(*document, "values") : nullptr;
    if (!values || !values->is_array()) {
        appLogger().w(log_tag::kSystemProxy + QStringLiteral("ignoring an unreadable saved proxy setting"));
        return std::nullopt;
    }
    ProxySnapshot snapshot;
    for (const json::Value &entry : *values) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string())
            continue;
        snapshot.values.append(
            {QString::fromStdString(entry[0].get<std::string>()), QString::fromStdString(entry[1].get<std::string>())});
    }
    if (snapshot.values.isEmpty())
        return std::nullopt;
    return snapshot;
}

bool SystemProxyKeeper::save(const ProxySnapshot &setting) const
{
    json::Value values = json::Value::array();
    for (const auto &[key, value] : setting.values)
        values.push_back(json::Value::array({key.toStdString(), value.toStdString()}));
    json::Value document = json::Value::object();
    document["values"] = std::move(values);

    QDir().mkpath(QFileInfo(m_savedFile).absolutePath());
    const std::string text = document.dump(2);
    QString reason;
    if (!writeFileChecked(m_savedFile, QByteArray(text.data(), qsizetype(text.size())), &reason)) {
        appLogger().w(log_tag::kSystemProxy + QStringLiteral("cannot remember the user's proxy setting: ") + reason);
        return false;
    }
    return true;
}

void SystemProxyKeeper::forgetSaved()
{
    m_remembered.reset();
    if (QFile::exists(m_savedFile))
        QFile::remove(m_savedFile);
}

} // namespace corvana
