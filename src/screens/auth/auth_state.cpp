/*
 * Runs the sign-in, registration and password reset forms as coroutines over the panel's HTTP API.
 * A form checks its input, sets busy, awaits the request and stores any exception, then looks at a
 * QPointer to itself before touching members, because it may be destroyed while waiting. Failures
 * end as a log line and a toast, successes as a signal that moves the user to another screen.
 * Registration takes its rules from the remote configuration and signs in with the new account; it
 * shares the e-mail code request and its cooldown with the reset form.
 */
#include "screens/auth/auth_state.h"

#include "app/localization.h"
#include "config/build_config.h"
#include "base/app_logger.h"
#include "services/request.h"
#include "services/session.h"
#include "services/toast.h"

#include <exception>

namespace corvana {

using json = nlohmann::ordered_json;

namespace {

void toastError(const QString &key)
{
    AppToast::instance().error(trKey(key));
}

// The "number" test of the guest configuration: texts such as "1" do not count.
bool isNumber(const std::optional<json> &value, int number)
{
    // Compared as double, so 1 and 1.0 both match; an absent value gives false.
    return value && value->is_number() && value->get<double>() == number;
}

// g++ 12 cannot keep array temporaries (string literals in braced initialisers) in a
// coroutine frame, so request bodies and paths are made outside the coroutines.
json textBody(std::initializer_list<std::pair<const char *, QString>> members)
{
    // Starting as an object makes an empty member list give {} rather than null.
    json body = json::object();
    for (const auto &[key, value] : members)
        body[key] = value.toStdString();
    return body;
}

const QString kLoginPath = QStringLiteral("passport/auth/login");
const QString kRegisterPath = QStringLiteral("passport/auth/register");
const QString kSendCodePath = QStringLiteral("passport/comm/sendEmailVerify");
const QString kForgetPath = QStringLiteral("passport/auth/forget");

json loginBody(const QString &email, const QString &password)
{
    return textBody({{"email", email}, {"password", password}});
}

// Gives nullopt when the panel answers without a usable token; a failed request throws through to
// the caller. The parameters are taken by value because the coroutine can outlast the caller's
// strings.
QCoro::Task<std::optional<QString>> signIn(QString email, QString password)
{
    const json body = loginBody(email, password);
    const ApiResponse response = co_await apiClient()->post(kLoginPath, body);
    co_return tokenFromLoginAnswer(response.body);
}

// Sends an e-mail code and, when the panel took the request, starts the form's cooldown;
// the form may be closed meanwhile, which the cooldown pointer tells.
QCoro::Task<> sendVerificationCode(QString email, QPointer<CodeCooldown> cooldown)
{
    std::exception_ptr failure;
    try {
        const json body = textBody({{"email", email}});
        co_await apiClient()->post(kSendCodePath, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        appLogger().e(QStringLiteral("[Auth] send verification code failed: ") + failureText(failure));
        AppToast::instance().error(
            extractErrorMessage(failure, trKey(QStringLiteral(QT_TR_NOOP("auth.send_code_failed")))));
        co_return;
    }
    // Toasts belong to the application, not the form, so the user sees the outcome even after
    // closing the form; only the cooldown needs it alive.
    AppToast::instance().success(trKey(QStringLiteral(QT_TR_NOOP("auth.code_sent"))));
    if (cooldown)
        cooldown->start();
}

} // namespace

// The two switches lean opposite ways when the configuration is missing or has the wrong type: no
// code is asked for, but an invite is. The text "1" for "is_email_verify" gives false, and the
// text "0" for "is_invite_force" still gives true.
GuestRules GuestRules::from(const RemoteConfig &remote)
{
    GuestRules rules;
    rules.emailVerify = isNumber(remote.value("is_email_verify"), 1);
    rules.inviteForced = !isNumber(remote.value("is_invite_force"), 0);
    if (const auto list = remote.value("email_whitelist_suffix"); list && list->is_array()) {
        for (const auto &item : *list) {
            // Entries that are not strings are skipped, so one bad item does not throw or spoil
            // the rest of the list.
            if (item.is_string())
                rules.domains << QString::fromStdString(item.get<std::string>());
        }
    }
    return rules;
}

// The fallback to "token" happens only when "auth_data" is absent or null. With "auth_data" null
// and "token" "abc" the result is "abc"; with "auth_data" as an empty string or a number it is
// nullopt, even if "token" is filled.
std::optional<QString> tokenFromLoginAnswer(const json &body)
{
    if (!body.is_object() || !body.contains("data") || !body["data"].is_object())
        return std::nullopt;
    const json &data = body["data"];
    // A null "auth_data" counts as missing, like an absent one.
    const auto authData = data.find("auth_data");
    const json *picked = authData != data.end() && !authData->is_null() ? &*authData : nullptr;
    if (!picked) {
        const auto token = data.find("token");
        picked = token != data.end() ? &*token : nullptr;
    }
    if (!picked || !picked->is_string() || picked->get<std::string>().empty())
        return std::nullopt;
    return QString::fromStdString(picked->get<std::string>());
}

CodeCooldown::CodeCooldown(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CodeCooldown::tick);
}

// Starting again while a wait is running goes back to the full 60 seconds, with a whole interval
// before the first tick.
void CodeCooldown::start()
{
    m_seconds = kSeconds;
    m_timer.stop();
    m_timer.start();
    emit secondsChanged();
}

// The sixtieth tick brings 60 down to 0, announces it and then stops the timer, so listeners
// always see the final 0.
void CodeCooldown::tick()
{
    m_seconds = qMax(0, m_seconds - 1);
    emit secondsChanged();
    if (m_seconds <= 0)
        m_timer.stop();
}

// ---- Sign-in ---------------------------------------------------------------------------

LoginState::LoginState(QObject *parent)
    : QObject(parent)
{
}

QString LoginState::title()
{
    return trKey(QStringLiteral(QT_TR_NOOP("auth.login_title")))
        .arg(config().value(QStringLiteral("title"), QStringLiteral("Corvana")));
}

void LoginState::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

// Entry point for QML, which cannot await. QCoro starts the coroutine at once and lets it run on
// after the returned task is dropped; login deals with its own failures.
void LoginState::handleLogin(const QString &email, const QString &password)
{
    login(email, password);
}

QCoro::Task<> LoginState::login(QString email, QString password)
{
    // Nothing suspends between this check and setBusy(true), so a second click cannot start a
    // parallel login.
    if (m_busy)
        co_return;
    email = email.trimmed();
    // Only the e-mail is trimmed; spaces in a password are part of it.
    if (email.isEmpty() || password.isEmpty()) {
        toastError(QStringLiteral(QT_TR_NOOP("auth.enter_email_password")));
        co_return;
    }
    setBusy(true);
    appLogger().i(QStringLiteral("[Auth] attempting login, account: ") + email);
    // Becomes null if the form is destroyed during an await. Past that point no member may be used
    // before checking it.
    QPointer<LoginState> self(this);
    std::exception_ptr failure;
    try {
        const auto token = co_await signIn(email, password);
        // An answer without a token is thrown, so it takes the same path as a failed request.
        if (!token)
            throw std::runtime_error("服务端未返回有效的 auth_data");
        co_await session().saveAuthToken(*token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        appLogger().e(QStringLiteral("[Auth] login failed: ") + failureText(failure));
        setBusy(false);
        AppToast::instance().error(
            extractErrorMessage(failure, trKey(QStringLiteral(QT_TR_NOOP("auth.login_check_credentials")))));
        co_return;
    }
    // busy stays on after success, so a further login on this form returns at once.
    emit loggedIn();
}

// ---- Registration ----------------------------------------------------------------------

RegisterState::RegisterState(QObject *parent)
    : RegisterState(remoteConfig(), parent)
{
}

// The configuration is held by reference and must outlive the form, since registerAccount reads it
// again.
RegisterState::RegisterState(RemoteConfig &remote, QObject *parent)
    : QObject(parent)
    , m_remote(remote)
{
    // Passes the ticks on as the form's own signal, which the cooldown property names as its
    // notifier.
    connect(&m_cooldown, &CodeCooldown::secondsChanged, this, &RegisterState::cooldownChanged);
    refreshRules();
    appLogger().i(QStringLiteral("[Auth] guest config: ") + clipForLog(QString::fromStdString(m_remote.all().dump())));
}

void RegisterState::refreshRules()
{
    m_rules = GuestRules::from(m_remote);
    emit rulesChanged();
}

// Worked out at each read, so a choice that has dropped off the list is ignored without being
// erased. With "b.test" chosen from a.test and b.test it returns "b.test"; once only a.test is
// left it returns "a.test". An empty list gives an empty string.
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

QString RegisterState::buildEmail(const QString &address) const
{
    const QString trimmed = address.trimmed();
    if (m_rules.domains.isEmpty())
        return trimmed;
    return trimmed + QLatin1Char('@') + chosenDomain();
}

void RegisterState::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

void RegisterState::sendCode(const QString &address)
{
    sendCodeTask(address);
}

QCoro::Task<> RegisterState::sendCodeTask(QString address)
{
    if (address.trimmed().isEmpty()) {
        toastError(QStringLiteral(QT_TR_NOOP("auth.email_first")));
        co_return;
    }
    // The cooldown is a member, so the QPointer made from it here is cleared when the form is
    // destroyed. Nothing after the await uses this object.
    co_await sendVerificationCode(buildEmail(address), &m_cooldown);
}

void RegisterState::handleRegister(const QString &address, const QString &code, const QString &password,
                                   const QString &confirmation, const QString &invite)
{
    registerAccount(address, code, password, confirmation, invite);
}

QCoro::Task<> RegisterState::registerAccount(QString address, QString code, QString password, QString confirmation,
                                             QString invite)
{
    if (m_busy)
        co_return;
    refreshRules(); // the latest activation decides what is asked
    if (address.trimmed().isEmpty() || password.isEmpty()) {
        toastError(QStringLiteral(QT_TR_NOOP("auth.fill_all_fields")));
        co_return;
    }
    if (m_rules.emailVerify && code.trimmed().isEmpty()) {
        toastError(QStringLiteral(QT_TR_NOOP("auth.code_hint")));
        co_return;
    }
    if (password != confirmation) {
        toastError(QStringLiteral(QT_TR_NOOP("auth.password_mismatch")));
        co_return;
    }
    if (m_rules.inviteForced && invite.trimmed().isEmpty()) {
        toastError(QStringLiteral(QT_TR_NOOP("auth.invite_code_required")));
        co_return;
    }

    setBusy(true);
    // Built once, before any await: the sign-in below must use the address that was registered,
    // even if another domain is chosen meanwhile.
    const QString email = buildEmail(address);
    json body = loginBody(email, password);
    // The code is sent only if the rules ask for it, whereas an invite code is sent whenever one
    // was typed, required or not.
    if (m_rules.emailVerify)
        body["email_code"] = code.trimmed().toStdString();
    if (!invite.trimmed().isEmpty())
        body["invite_code"] = invite.trimmed().toStdString();

    QPointer<RegisterState> self(this);
    std::exception_ptr failure;
    try {
        co_await apiClient()->post(kRegisterPath, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        appLogger().e(QStringLiteral("[Auth] register failed: ") + failureText(failure));
        setBusy(false);
        AppToast::instance().error(
            extractErrorMessage(failure, trKey(QStringLiteral(QT_TR_NOOP("auth.register_retry")))));
        co_return;
    }

    // From here on the account exists, so a failing sign-in is only logged and not shown as a
    // failed registration.
    std::optional<QString> token;
    try {
        token = co_await signIn(email, password);
        if (token)
            co_await session().saveAuthToken(*token);
    } catch (...) {
        // The token may have arrived and only saving it failed. Without the reset the form would
        // report loggedIn with nothing stored.
        token.reset();
        appLogger().e(QStringLiteral("[Auth] auto-login after register failed: ")
                      + failureText(std::current_exception()));
    }
    if (!self)
        co_return;
    if (token) {
        emit loggedIn();
        co_return;
    }
    // Registered, but without a stored token: the user is told of the success and has to sign in
    // by hand.
    AppToast::instance().success(trKey(QStringLiteral(QT_TR_NOOP("auth.register_success"))));
    emit finished();
}

// ---- Password reset --------------------------------------------------------------------

ForgotPasswordState::ForgotPasswordState(QObject *parent)
    : QObject(parent)
{
    connect(&m_cooldown, &CodeCooldown::secondsChanged, this, &ForgotPasswordState::cooldownChanged);
}

void ForgotPasswordState::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        emit busyChanged();
    }
}

void ForgotPasswordState::sendCode(const QString &email)
{
    sendCodeTask(email);
}

QCoro::Task<> ForgotPasswordState::sendCodeTask(QString email)
{
    email = email.trimmed();
    if (email.isEmpty()) {
        toastError(QStringLiteral(QT_TR_NOOP("auth.email_first")));
        co_return;
    }
    // The address goes out as typed apart from trimming; unlike registration, no domain is added
    // here.
    co_await sendVerificationCode(email, &m_cooldown);
}

void ForgotPasswordState::handleReset(const QString &email, const QString &code, const QString &password,
                                      const QString &confirmation)
{
    reset(email, code, password, confirmation);
}

QCoro::Task<> ForgotPasswordState::reset(QString email, QString code, QString password, QString confirmation)
{
    if (m_busy)
        co_return;
    // The parameters are the coroutine's own copies, so trimming them in place does not affect the
    // caller, and the request carries the same values that were checked.
    email = email.trimmed();
    code = code.trimmed();
    if (email.isEmpty() || code.isEmpty() || password.isEmpty()) {
        toastError(QStringLiteral(QT_TR_NOOP("auth.fill_all_fields")));
        co_return;
    }
    if (password != confirmation) {
        toastError(QStringLiteral(QT_TR_NOOP("auth.password_mismatch")));
        co_return;
    }
    setBusy(true);
    QPointer<ForgotPasswordState> self(this);
    std::exception_ptr failure;
    try {
        const json body = textBody({{"email", email}, {"password", password}, {"email_code", code}});
        co_await apiClient()->post(kForgetPath, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        appLogger().e(QStringLiteral("[Auth] reset password failed: ") + failureText(failure));
        // Only a failure frees the form for another try; after a success it stays busy and
        // finished leads away from it.
        setBusy(false);
        AppToast::instance().error(
            extractErrorMessage(failure, trKey(QStringLiteral(QT_TR_NOOP("auth.reset_retry")))));
        co_return;
    }
    AppToast::instance().success(trKey(QStringLiteral(QT_TR_NOOP("auth.password_reset_ok"))));
    emit finished();
}

} // namespace corvana
