/*
 * Runs the sign-in, sign-up and password-reset forms against a local HTTP server with scripted
 * answers, checking what the user is told as well as what was sent. A test scripts the routes it
 * needs, attaches a spy to the form's message signal, runs one form task to its end, then reads
 * the toast, the held token, the log or the recorded request. Preferences, session and panel
 * access are rebuilt before each test, while the server keeps its routes and recorded requests for
 * the whole run. Request checks therefore compare counts or take the newest match, and tests that
 * search the shared log clear it first.
 */
#include "base/app_logger.h"
#include "base/preferences.h"
#include "config/build_config.h"
#include "models/guest_rules.h"
#include "screens/auth/forgot_password_state.h"
#include "screens/auth/login_state.h"
#include "screens/auth/register_state.h"
#include "screens/auth/sign_in.h"
#include "services/panel_access.h"
#include "services/request.h"
#include "services/session.h"
#include "services/toast.h"
#include "support/local_http_server.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvana;
using corvana::test::LocalHttpServer;
using json = nlohmann::ordered_json;

namespace {

json bodyOf(const LocalHttpServer::Recorded &request)
{
    // The last argument turns parse exceptions off, so a body that is not JSON comes back as a
    // discarded value.
    return json::parse(request.body.toStdString(), nullptr, false);
}

} // namespace

class TestAuthState : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_access and so destroyed after it; the token store inside the session is
    // made from these preferences.
    std::unique_ptr<Preferences> m_prefs;
    LocalHttpServer m_panel;
    std::unique_ptr<PanelAccess> m_access;
    // The messages the form under test asks the screen to show.
    std::unique_ptr<QSignalSpy> m_toasts;

    Session &session() { return m_access->session(); }
    // Replaces any earlier spy, so lastToast() and lastToastKind() speak of the form watched last.
    // Call it before the action, because a spy records only what is emitted after it was
    // connected.
    void watch(AuthFormState &form) { m_toasts = std::make_unique<QSignalSpy>(&form, &AuthFormState::showMessage); }
    // showMessage carries the kind as argument 0 and the text as argument 1. With no spy, or
    // before the first message, the text is null and the kind is -1.
    QString lastToast() const
    {
        return !m_toasts || m_toasts->isEmpty() ? QString() : m_toasts->last().at(1).toString();
    }
    int lastToastKind() const { return !m_toasts || m_toasts->isEmpty() ? -1 : m_toasts->last().at(0).toInt(); }
    // Counts over the server's whole life, so earlier tests are included. To show that an action
    // sent nothing, take the count before it and compare afterwards.
    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const auto &r : m_panel.requests())
            n += r.path == path;
        return n;
    }

private slots:
    // Started once, so the port and the scripted routes carry over from one test to the next; a
    // test sets each answer it depends on.
    void initTestCase() { QVERIFY(m_panel.start()); }

    // Qt Test calls this before each test function and again before each data row, so no row sees
    // a token that an earlier one saved.
    void init()
    {
        // The files are p0.ini, p1.ini and so on. Reusing one name would let a token stored by an
        // earlier test be read back.
        m_prefs = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("p%1.ini").arg(m_prefsSerial++)));
        m_access = std::make_unique<PanelAccess>(
            std::make_shared<Session>(std::make_shared<PreferenceTokenStore>(*m_prefs)));
        // Without an activation the forms have no panel to talk to and end in their fallback
        // message, as loginWithoutPanelAccessShowsFallback() shows.
        m_access->activate(QStringLiteral("http://127.0.0.1:%1").arg(m_panel.port()));
        m_toasts.reset();
    }

    // auth_data wins over token, and a null or missing auth_data falls back to token. Both are
    // looked up inside data: the same name at the top level counts for nothing.
    void tokenFromAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("token");
        QTest::addRow("auth_data") << QByteArray(R"({"data":{"auth_data":"Bearer a","token":"t"}})") << "Bearer a";
        QTest::addRow("token only") << QByteArray(R"({"data":{"token":"t"}})") << "t";
        QTest::addRow("null auth_data") << QByteArray(R"({"data":{"auth_data":null,"token":"t"}})") << "t";
        QTest::addRow("empty") << QByteArray(R"({"data":{"auth_data":""}})") << "";
        QTest::addRow("no data") << QByteArray(R"({"auth_data":"x"})") << "";
    }

    void tokenFromAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, token);
        // value_or() folds "no token" and "empty token" into one result, so the rows that expect
        // an empty text accept either.
        QCOMPARE(tokenFromLoginAnswer(json::parse(body.toStdString())).value_or(QString()), token);
    }

    void loginSavesTokenAndSendsPasswordAsTyped()
    {
        m_panel.respond(QStringLiteral("/api/v1/passport/auth/login"), 200, R"({"data":{"token":"tok-1"}})");
        LoginState state(*m_access);
        watch(state);
        QSignalSpy loggedIn(&state, &LoginState::loggedIn);
        // The address is trimmed before it is sent, but the password is not: three blanks are a
        // valid password and must reach the panel as three blanks.
        test::await(state.login(QStringLiteral("  a@b.test "), QStringLiteral("   ")));
        QCOMPARE(loggedIn.size(), 1);
        QCOMPARE(session().heldToken(), QStringLiteral("tok-1"));
        const json sent = bodyOf(m_panel.lastRequest());
        QCOMPARE(sent["email"], "a@b.test");
        QCOMPARE(sent["password"], "   ");
        QVERIFY(state.busy()); // the screen is left with the flag still set
    }

    // The panel's message is shown only when it is a text. The number 42 gives the form's fallback
    // instead, and so does a 200 answer without a token. Names such as
    // auth.login_check_credentials are message keys, since no language is set up in this class.
    void loginFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("toast");
        QTest::addRow("panel message") << 400 << QByteArray(R"({"message":"密码错误"})") << "密码错误";
        QTest::addRow("numeric message") << 500 << QByteArray(R"({"message":42})") << "auth.login_check_credentials";
        QTest::addRow("no token") << 200 << QByteArray(R"({"data":{}})") << "auth.login_check_credentials";
    }

    void loginFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, toast);
        m_panel.respond(QStringLiteral("/api/v1/passport/auth/login"), status, body);
        LoginState state(*m_access);
        watch(state);
        QSignalSpy loggedIn(&state, &LoginState::loggedIn);
        // Clears what earlier tests logged, so that both log checks below speak of this attempt
        // alone.
        LogBuffer::instance().clear();
        test::await(state.login(QStringLiteral("a@b.test"), QStringLiteral("pw")));
        QCOMPARE(loggedIn.size(), 0);
        // Unlike a successful login, a failed one must release the flag, or the user could not try
        // again.
        QVERIFY(!state.busy());
        QCOMPARE(lastToast(), toast);
        QCOMPARE(lastToastKind(), int(AppToast::Error));
        QVERIFY(!session().heldToken());
        QVERIFY(LogBuffer::instance().exportText().contains(QStringLiteral("[Auth] login failed: ")));
        // The search is for the bare letters of the password, so any line logged during the
        // attempt that contains "pw" fails the check, whatever it is about.
        QVERIFY(!LogBuffer::instance().exportText().contains(QStringLiteral("pw")));
    }

    // A form whose screen never handed it panel access, or before any activation, fails like
    // any other non-panel failure: the form's own fallback, and it can be tried again.
    void loginWithoutPanelAccessShowsFallback_data()
    {
        QTest::addColumn<bool>("handed");
        QTest::addRow("no panel access") << false;
        QTest::addRow("not activated") << true;
    }

    void loginWithoutPanelAccessShowsFallback()
    {
        QFETCH(bool, handed);
        // Built but not activated. It is declared before the form and therefore outlives it.
        PanelAccess idle(std::make_shared<Session>(std::make_shared<MemoryTokenStore>()));
        LoginState state;
        if (handed)
            state.setPanel(&idle);
        watch(state);
        QSignalSpy loggedIn(&state, &LoginState::loggedIn);
        test::await(state.login(QStringLiteral("a@b.test"), QStringLiteral("pw")));
        QCOMPARE(loggedIn.size(), 0);
        QVERIFY(!state.busy());
        QCOMPARE(lastToast(), QStringLiteral("auth.login_check_credentials"));
        QCOMPARE(lastToastKind(), int(AppToast::Error));
    }

    void loginValidationSendsNothing()
    {
        // The server is shared, so the check is that the total has not grown after two attempts:
        // one with an address that is blank once trimmed, one with an empty password.
        const int before = int(m_panel.requests().size());
        LoginState state(*m_access);
        watch(state);
        test::await(state.login(QStringLiteral("   "), QStringLiteral("pw")));
        QCOMPARE(lastToast(), QStringLiteral("auth.enter_email_password"));
        test::await(state.login(QStringLiteral("a@b.test"), QString()));
        QCOMPARE(int(m_panel.requests().size()), before);
    }

    // Defaults when a field is missing: no e-mail code, but an invite code is required. Only JSON
    // numbers change them, so "is_invite_force":"0" leaves the invite required while 0 lifts it. A
    // suffix list that is not an array counts as empty.
    void guestRules_data()
    {
        QTest::addColumn<QByteArray>("guest");
        QTest::addColumn<bool>("emailVerify");
        QTest::addColumn<bool>("inviteForced");
        QTest::addColumn<QStringList>("domains");
        QTest::addRow("empty") << QByteArray("{}") << false << true << QStringList();
        QTest::addRow("numbers") << QByteArray(R"({"is_email_verify":1,"is_invite_force":0})") << true << false
                                 << QStringList();
        QTest::addRow("texts do not count")
            << QByteArray(R"({"is_email_verify":"1","is_invite_force":"0"})") << false << true << QStringList();
        QTest::addRow("domains") << QByteArray(R"({"email_whitelist_suffix":["qq.com","gmail.com"]})") << false << true
                                 << QStringList{"qq.com", "gmail.com"};
        QTest::addRow("no list") << QByteArray(R"({"email_whitelist_suffix":0})") << false << true << QStringList();
    }

    void guestRules()
    {
        QFETCH(QByteArray, guest);
        QFETCH(bool, emailVerify);
        QFETCH(bool, inviteForced);
        QFETCH(QStringList, domains);
        RemoteConfig remote;
        remote.updateRemoteConfig(json::parse(guest.toStdString()));
        const auto rules = GuestRules::from(remote);
        QCOMPARE(rules.emailVerify, emailVerify);
        QCOMPARE(rules.inviteForced, inviteForced);
        QCOMPARE(rules.domains, domains);
    }

    // The first two rows break later rules as well, to fix the order of the checks. In "empty
    // address" the code, the confirmation and the invite are wrong too, yet only the address is
    // reported. "pw" against "pw " shows that passwords are compared without trimming.
    void registerValidationOrder_data()
    {
        QTest::addColumn<QByteArray>("guest");
        QTest::addColumn<QStringList>("fields"); // address, code, password, confirmation, invite
        QTest::addColumn<QString>("toast");
        QTest::addRow("empty address") << QByteArray(R"({"is_email_verify":1})") << QStringList{" ", "", "pw", "x", ""}
                                       << "auth.fill_all_fields";
        QTest::addRow("code missing") << QByteArray(R"({"is_email_verify":1})")
                                      << QStringList{"a@b", " ", "pw", "x", ""} << "auth.code_hint";
        QTest::addRow("mismatch") << QByteArray(R"({"is_invite_force":0})") << QStringList{"a@b", "", "pw", "pw ", ""}
                                  << "auth.password_mismatch";
        QTest::addRow("invite required when missing")
            << QByteArray("{}") << QStringList{"a@b", "", "pw", "pw", " "} << "auth.invite_code_required";
    }

    void registerValidationOrder()
    {
        QFETCH(QByteArray, guest);
        QFETCH(QStringList, fields);
        QFETCH(QString, toast);
        RemoteConfig remote;
        remote.updateRemoteConfig(json::parse(guest.toStdString()));
        RegisterState state(*m_access, remote);
        watch(state);
        // Every row must stop at a local check, so the number of registration requests may not
        // change.
        const int before = requestsTo(QStringLiteral("/api/v1/passport/auth/register"));
        test::await(state.registerAccount(fields[0], fields[1], fields[2], fields[3], fields[4]));
        QCOMPARE(lastToast(), toast);
        QCOMPARE(requestsTo(QStringLiteral("/api/v1/passport/auth/register")), before);
    }

    void registerWithDomainListSignsIn()
    {
        m_panel.respond(QStringLiteral("/api/v1/passport/auth/register"), 200, R"({"data":true})");
        m_panel.respond(QStringLiteral("/api/v1/passport/auth/login"), 200, R"({"data":{"auth_data":"Bearer z"}})");
        RemoteConfig remote;
        remote.updateRemoteConfig(json::parse(
            R"({"is_email_verify":"1","is_invite_force":0,"email_whitelist_suffix":["qq.com","gmail.com"]})"));
        RegisterState state(*m_access, remote);
        watch(state);
        // The first domain in the list is preselected, and the typed name is trimmed before the
        // domain is added.
        QCOMPARE(state.buildEmail(QStringLiteral(" neo ")), QStringLiteral("neo@qq.com"));
        state.chooseDomain(QStringLiteral("gmail.com"));
        QSignalSpy loggedIn(&state, &RegisterState::loggedIn);
        test::await(state.registerAccount(
            QStringLiteral("neo"), QStringLiteral("123"), QStringLiteral("pw"), QStringLiteral("pw"), QString()));
        // Registration is followed by a login with the same details; loggedIn means that both
        // requests succeeded.
        QCOMPARE(loggedIn.size(), 1);
        QCOMPARE(session().heldToken(), QStringLiteral("Bearer z"));
        const auto registered = m_panel.requests();
        json sent;
        // The loop runs on to the newest match, because the server still holds registrations from
        // earlier tests.
        for (const auto &r : registered)
            if (r.path == QStringLiteral("/api/v1/passport/auth/register"))
                sent = bodyOf(r);
        QCOMPARE(sent["email"], "neo@gmail.com");
        QVERIFY(!sent.contains("email_code")); // "1" as text asks for no code
        QVERIFY(!sent.contains("invite_code"));
    }

    void registerWithoutAutoLoginGoesBack()
    {
        m_panel.respond(QStringLiteral("/api/v1/passport/auth/register"), 200, R"({"data":true})");
        // The account exists by now, so a failing login must not look like a failed registration:
        // the form reports success and emits finished.
        m_panel.respond(QStringLiteral("/api/v1/passport/auth/login"), 500, R"({"message":"later"})");
        RemoteConfig remote;
        remote.updateRemoteConfig(json::parse(R"({"is_email_verify":1})"));
        RegisterState state(*m_access, remote);
        watch(state);
        QSignalSpy finished(&state, &RegisterState::finished);
        LogBuffer::instance().clear();
        test::await(state.registerAccount(QStringLiteral("a@b.test"), QStringLiteral(" 42 "), QStringLiteral("pw"),
            QStringLiteral("pw"), QStringLiteral(" INV ")));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(lastToast(), QStringLiteral("auth.register_success"));
        QCOMPARE(lastToastKind(), int(AppToast::Success));
        QVERIFY(
            LogBuffer::instance().exportText().contains(QStringLiteral("[Auth] auto-login after register failed: ")));
        json sent;
        for (const auto &r : m_panel.requests())
            if (r.path == QStringLiteral("/api/v1/passport/auth/register"))
                sent = bodyOf(r);
        // Both texts were typed with blanks around them and are sent trimmed.
        QCOMPARE(sent["email_code"], "42");
        QCOMPARE(sent["invite_code"], "INV");
    }

    void sendCodeCooldown()
    {
        RemoteConfig remote;
        RegisterState state(*m_access, remote);
        watch(state);
        m_panel.respond(QStringLiteral("/api/v1/passport/comm/sendEmailVerify"), 500, R"({"message":"too often"})");
        test::await(state.sendCodeTask(QStringLiteral("a@b.test")));
        QCOMPARE(state.cooldown(), 0); // a failed send can be retried at once
        QCOMPARE(lastToast(), QStringLiteral("too often"));

        m_panel.respond(QStringLiteral("/api/v1/passport/comm/sendEmailVerify"), 200, R"({"data":true})");
        // At 10 ms a step, the sixty steps take about 0.6 seconds instead of a minute.
        state.cooldownTimer().setTickInterval(10);
        QSignalSpy ticks(&state.cooldownTimer(), &CodeCooldown::secondsChanged);
        test::await(state.sendCodeTask(QStringLiteral("a@b.test")));
        QCOMPARE(state.cooldown(), 60);
        QCOMPARE(lastToast(), QStringLiteral("auth.code_sent"));
        QTRY_COMPARE_WITH_TIMEOUT(state.cooldown(), 0, 10000);
        // Stops at zero: sixty steps down from 60 and no tick after the last (ten intervals).
        const qsizetype steps = ticks.size();
        QVERIFY(!ticks.wait(100));
        QCOMPARE(ticks.size(), steps);
        QCOMPARE(state.cooldown(), 0);

        // The countdown is back at zero here, so the blank address is what stops this attempt.
        test::await(state.sendCodeTask(QStringLiteral("  ")));
        QCOMPARE(lastToast(), QStringLiteral("auth.email_first"));
    }

    void passwordReset()
    {
        // One form goes through all three attempts: stopped by its own check, refused by the
        // panel, accepted. This also shows that a refusal leaves it usable.
        ForgotPasswordState state(*m_access);
        watch(state);
        test::await(
            state.reset(QStringLiteral("a@b.test"), QStringLiteral(" "), QStringLiteral("pw"), QStringLiteral("pw")));
        QCOMPARE(lastToast(), QStringLiteral("auth.fill_all_fields"));

        m_panel.respond(QStringLiteral("/api/v1/passport/auth/forget"), 400, R"({"status":"fail","message":"code"})");
        test::await(
            state.reset(QStringLiteral("a@b.test"), QStringLiteral("1"), QStringLiteral("pw"), QStringLiteral("pw")));
        QCOMPARE(lastToast(), QStringLiteral("code"));
        QVERIFY(!state.busy());

        m_panel.respond(QStringLiteral("/api/v1/passport/auth/forget"), 200, R"({"data":true})");
        QSignalSpy finished(&state, &ForgotPasswordState::finished);
        test::await(state.reset(
            QStringLiteral(" a@b.test "), QStringLiteral(" 7 "), QStringLiteral("new pw"), QStringLiteral("new pw")));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(lastToast(), QStringLiteral("auth.password_reset_ok"));
        const json sent = bodyOf(m_panel.lastRequest());
        // Address and code are trimmed; the password keeps its inner blank.
        QCOMPARE(sent["email"], "a@b.test");
        QCOMPARE(sent["email_code"], "7");
        QCOMPARE(sent["password"], "new pw");
    }

    // A sign-up, reset or code request the panel refuses: its words are shown, the form is
    // free again, and the failure is in the log as an error after what was being done.
    void refusedActionsAreShownAndLoggedAsErrors_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("logContext");
        QTest::newRow("register") << "register"
                                  << "/api/v1/passport/auth/register"
                                  << "[Auth] register failed: ";
        QTest::newRow("reset") << "reset"
                               << "/api/v1/passport/auth/forget"
                               << "[Auth] reset password failed: ";
        QTest::newRow("send code") << "code"
                                   << "/api/v1/passport/comm/sendEmailVerify"
                                   << "[Auth] send verification code failed: ";
    }
    void refusedActionsAreShownAndLoggedAsErrors()
    {
        QFETCH(QString, action);
        QFETCH(QString, path);
        QFETCH(QString, logContext);
        m_panel.respond(path, 500, R"({"message":"closed for now"})");
        LogBuffer::instance().clear();
        RemoteConfig remote;
        // Lifts the invite requirement, which is on by default; otherwise the registration would
        // stop at the local check and never reach the panel.
        remote.updateRemoteConfig(json::parse(R"({"is_invite_force":0})"));
        RegisterState signUp(*m_access, remote);
        ForgotPasswordState reset(*m_access);
        // The two forms are different types, so one side is cast to the shared base to give the
        // conditional a common type.
        AuthFormState &form = action == QLatin1String("reset") ? static_cast<AuthFormState &>(reset) : signUp;
        watch(form);
        if (action == QLatin1String("register"))
            test::await(signUp.registerAccount(
                QStringLiteral("a@b.test"), QString(), QStringLiteral("pw"), QStringLiteral("pw"), QString()));
        else if (action == QLatin1String("reset"))
            test::await(reset.reset(
                QStringLiteral("a@b.test"), QStringLiteral("1"), QStringLiteral("pw"), QStringLiteral("pw")));
        else
            test::await(signUp.sendCodeTask(QStringLiteral("a@b.test")));
        QCOMPARE(lastToast(), QStringLiteral("closed for now"));
        QCOMPARE(lastToastKind(), int(AppToast::Error));
        QVERIFY(!form.busy());
        QVERIFY(requestsTo(path) > 0);
        QStringList errors;
        for (const LogEntry &entry : LogBuffer::instance().entries()) {
            if (entry.level == LogLevel::Error)
                errors << entry.message;
        }
        // Exactly one error entry: the failure must be logged at error level, and not a second
        // time on its way up.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(logContext), qPrintable(errors.first()));
    }

private:
    // Number of the next preferences file. It only grows, so no name is used twice in the folder.
    int m_prefsSerial = 0;
};

// The form states need no window system, so a plain core application is enough.
QTEST_GUILESS_MAIN(TestAuthState)
#include "tst_auth_state.moc"
