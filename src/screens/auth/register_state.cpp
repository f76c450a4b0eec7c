#include "screens/auth/register_state.h"

#include "base/app_logger.h"
#include "base/log_tags.h"
#include "config/build_config.h"
#include "screens/auth/sign_in.h"
#include "services/panel_paths.h"
#include "services/request.h"
#include "services/session.h"
#include "services/toast.h"

namespace corvana {

using json = nlohmann::ordered_json;

RegisterState::RegisterState(QObject *parent)
    : RegisterState(nullptr, remoteConfig(), parent)
{ }

RegisterState::RegisterState(PanelAccess &panel, RemoteConfig &remote, QObject *parent)
    : RegisterState(&panel, remote, parent)
{ }

RegisterState::RegisterState(PanelAccess *panel, RemoteConfig &remote, QObject *parent)
    : CodeFormState(panel, parent)
    , m_remote(remote)
{
    refreshRules();
    appLogger().i(
        log_tag::kAuth + QStringLiteral("guest config: ") + clipForLog(QString::fromStdString(m_remote.all().dump())));
}

void RegisterState::refreshRules()
{
    m_rules = GuestRules::from(m_remote);
    emit rulesChanged();
}

// The stored choice counts only while the current rules still list it. With domains [a, b] and a
// stored c the answer is a; with no domains it is an empty string.
QString RegisterState::chosenDomain() const
{
    if (!m_chosenDomain.isEmpty() && m_rules.domains.contains(m_chosenDomain))
        return m_chosenDomain;
    return m_rules.domains.value(0);
}

void RegisterState::chooseDomain(const QString &domain)
{
    if (domain == m_chosenDomain)
        return;
    m_chosenDomain = domain;
    emit chosenDomainChanged();
}

// Without a domain list the input is taken as a complete address. With domains [a, b] and b
// chosen, " ann " becomes ann, an at sign and b.
QString RegisterState::buildEmail(const QString &address) const
{
    const QString trimmed = address.trimmed();
    if (m_rules.domains.isEmpty())
        return trimmed;
    return trimmed + QLatin1Char('@') + chosenDomain();
}

void RegisterState::sendCode(const QString &address)
{
    sendCodeTask(address);
}

QCoro::Task<> RegisterState::sendCodeTask(QString address)
{
    if (address.trimmed().isEmpty()) {
        showError(QT_TR_NOOP("auth.email_first"));
        co_return;
    }
    co_await sendCodeTo(buildEmail(address));
}

void RegisterState::handleRegister(const QString &address, const QString &code, const QString &password,
    const QString &confirmation, const QString &invite)
{
    registerAccount(address, code, password, confirmation, invite);
}

QCoro::Task<> RegisterState::registerAccount(
    QString address, QString code, QString password, QString confirmation, QString invite)
{
    if (busy())
        co_return;
    refreshRules(); // the latest activation decides what is asked
    if (address.trimmed().isEmpty() || password.isEmpty()) {
        showError(QT_TR_NOOP("auth.fill_all_fields"));
        co_return;
    }
    if (m_rules.emailVerify && code.trimmed().isEmpty()) {
        showError(QT_TR_NOOP("auth.code_hint"));
        co_return;
    }
    if (password != confirmation) {
        showError(QT_TR_NOOP("auth.password_mismatch"));
        co_return;
    }
    if (m_rules.inviteForced && invite.trimmed().isEmpty()) {
        showError(QT_TR_NOOP("auth.invite_code_required"));
        co_return;
    }

    setBusy(true);
    const QString email = buildEmail(address);
    json body = loginBody(email, password);
    if (m_rules.emailVerify)
        body["email_code"] = code.trimmed().toStdString();
    if (!invite.trimmed().isEmpty())
        body["invite_code"] = invite.trimmed().toStdString();

    const QPointer<RegisterState> self(this);
    const QPointer<PanelAccess> access = panel();
    PanelCall call = PanelCall::post(panel_paths::kRegister, std::move(body),
        log_tag::kAuth + QStringLiteral("register failed: "), QT_TR_NOOP("auth.register_retry"))
                         .loggedAsError();
    const PanelOutcome outcome = co_await sendPanel(std::move(call));
    if (outcome.screenGone)
        co_return;
    if (!outcome.ok()) {
        setBusy(false);
        emit showMessage(AppToast::Error, outcome.error);
        co_return;
    }

    std::optional<QString> token;
    try {
        token = co_await signIn(client(), email, password);
        if (token) {
            if (!access)
                throw NotActivatedError();
            co_await access->session().saveAuthToken(*token);
        }
    } catch (...) {
        token.reset();
        appLogger().e(log_tag::kAuth + QStringLiteral("auto-login after register failed: ")
            + failureText(std::current_exception()));
    }
    if (!self)
        co_return;
    if (token) {
        emit loggedIn();
        co_return;
    }
    showSuccess(QT_TR_NOOP("auth.register_success"));
    emit finished();
}

} // namespace corvana
