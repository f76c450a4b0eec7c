#include "services/lan_credentials.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "base/preference_keys.h"
#include "base/preferences.h"
#include "services/keychain_access.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace corvana {

namespace {

QString randomText(int length)
{
    static const QLatin1String alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString text;
    text.reserve(length);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        text += alphabet.at(int(random->bounded(quint32(alphabet.size()))));
    return text;
}

} // namespace

LanCredentialStore::LanCredentialStore(Preferences &prefs, std::shared_ptr<KeychainAccess> keychain)
    : m_prefs(prefs)
    , m_keychain(std::move(keychain))
{ }

InboundUser LanCredentialStore::generate()
{
    return InboundUser{QStringLiteral("lan-") + randomText(8), randomText(24)};
}

QString LanCredentialStore::toText(const InboundUser &user)
{
    const QJsonObject object{{QStringLiteral("username"), user.username}, {QStringLiteral("password"), user.password}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<InboundUser> LanCredentialStore::fromText(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    InboundUser user{
        object.value(QStringLiteral("username")).toString(), object.value(QStringLiteral("password")).toString()};
    if (user.username.isEmpty() || user.password.isEmpty())
        return std::nullopt;
    return user;
}

std::optional<InboundUser> LanCredentialStore::readFile() const
{
    const QVariant value = m_prefs.settings().value(pref_key::kLanProxyAccount);
    return value.isValid() ? fromText(value.toString()) : std::nullopt;
}

void LanCredentialStore::writeFile(const InboundUser &user)
{
    // Owner-only before the write (a rewrite keeps the mode) and after (a new file does not).
    const QString path = m_prefs.filePath();
    const auto restrict = [&path] {
        if (QFile::exists(path))
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    };
    restrict();
    m_prefs.settings().setValue(pref_key::kLanProxyAccount, toText(user));
    m_prefs.settings().sync();
    restrict();
}

void LanCredentialStore::removeFile()
{
    if (!m_prefs.settings().contains(pref_key::kLanProxyAccount))
        return;
    m_prefs.settings().remove(pref_key::kLanProxyAccount);
    m_prefs.settings().sync();
}

QCoro::Task<InboundUser> LanCredentialStore::account()
{
    const SerialGate::Turn turn = co_await m_gate.enter();
    if (!m_account)
        m_account = co_await load();
    InboundUser account = *m_account;
    co_return account;
}

QCoro::Task<InboundUser> LanCredentialStore::load()
{
    const KeychainReply reply = co_await m_keychain->read();
    if (reply.status == KeychainReply::Ok) {
        if (auto stored = fromText(reply.text)) {
            removeFile();
            co_return *stored;
        }
        appLogger().w(log_tag::kLan + QStringLiteral("the keychain's LAN account is unreadable, making a new one"));
    }
    if (reply.status == KeychainReply::NoService) {
        appLogger().w(log_tag::kLan + QStringLiteral("no keychain service, keeping the LAN account in preferences"));
        if (auto stored = readFile())
            co_return *stored;
        const InboundUser made = generate();
        writeFile(made);
        co_return made;
    }
    if (reply.status != KeychainReply::Ok && reply.status != KeychainReply::NotFound) {
        // A keychain that exists but refused: an earlier run's copy in the file still serves,
        // else an account for this run only (never written in the clear).
        appLogger().w(
            log_tag::kLan + QStringLiteral("keychain read failed, the LAN account lasts for this run: ") + reply.error);
        if (auto stored = readFile())
            co_return *stored;
        co_return generate();
    }
    // Not stored yet (or unreadable): an account from an earlier run without a keychain moves
    // in, else a new one is made.
    const std::optional<InboundUser> plain = readFile();
    const InboundUser account = plain.value_or(generate());
    const KeychainReply written = co_await m_keychain->write(toText(account));
    if (written.status == KeychainReply::Ok) {
        removeFile();
    } else if (written.status == KeychainReply::NoService) {
        writeFile(account);
    } else {
        appLogger().w(log_tag::kLan + QStringLiteral("keychain write failed, the LAN account lasts for this run: ")
            + written.error);
    }
    co_return account;
}

} // namespace corvana
