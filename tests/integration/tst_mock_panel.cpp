// The mock panel as the client meets it: a separate process on 127.0.0.1, spoken to over
// real sockets.

#include "services/crypto_helper.h"
#include "support/mock_panel_process.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const QString kDemoEmail = QStringLiteral("demo@corvana.test");
const QString kDemoPassword = QStringLiteral("demo12345");

using MockPanel = corvana::test::MockPanelProcess;

struct Answer
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    bool timedOut = false;
    qint64 elapsedMs = 0;

    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    bool isJsonObject() const { return QJsonDocument::fromJson(body).isObject(); }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QJsonObject credentials(const QString &email, const QString &password)
{
    return { { QStringLiteral("email"), email }, { QStringLiteral("password"), password } };
}

} // namespace

class TestMockPanel : public QObject
{
    Q_OBJECT

    QNetworkAccessManager m_nam;
    std::unique_ptr<MockPanel> m_xboard;
    std::unique_ptr<MockPanel> m_v2board;
    std::unique_ptr<MockPanel> m_strict; // registration with every guest switch on
    QTemporaryDir m_dir;

    MockPanel &panel(const QString &dialect) { return dialect == QLatin1String("v2board") ? *m_v2board : *m_xboard; }

    Answer send(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
        const QByteArray &contentType = "application/json", const Headers &headers = {}, int timeoutMs = 5000)
    {
        QNetworkRequest request(url);
        if (!body.isEmpty() || method == "POST")
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QElapsedTimer clock;
        clock.start();
        QNetworkReply *reply = m_nam.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        if (!reply->isFinished())
            loop.exec();
        Answer answer;
        answer.elapsedMs = clock.elapsed();
        if (!reply->isFinished()) {
            answer.timedOut = true;
            reply->abort();
        } else {
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = reply->readAll();
            answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        }
        reply->deleteLater();
        return answer;
    }

    Answer get(const QUrl &url, const Headers &headers = {}, int timeoutMs = 5000)
    {
        return send("GET", url, {}, {}, headers, timeoutMs);
    }

    // The session token as the panel hands it out ("auth_data"), or an empty text.
    QString signIn(MockPanel &target, const QString &email, const QString &password)
    {
        const Answer answer
            = send("POST", target.api(QStringLiteral("passport/auth/login")), json(credentials(email, password)));
        return answer.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("auth_data")).toString();
    }

    static Headers authorization(const QString &value) { return { { "Authorization", value.toUtf8() } }; }

    static void verifyEnvelope(const QString &dialect, const Answer &answer, bool success, const QString &message)
    {
        QCOMPARE(answer.contentType, QByteArray("application/json"));
        QVERIFY2(answer.isJsonObject(), answer.body.constData());
        const QJsonObject body = answer.object();
        if (dialect == QLatin1String("xboard")) {
            QCOMPARE(body.keys(), (QStringList{ "data", "message", "status" }));
            QCOMPARE(body.value("status").toString(), success ? QStringLiteral("success") : QStringLiteral("fail"));
            if (success)
                QCOMPARE(body.value("message").toString(), QStringLiteral("操作成功"));
            else
                QVERIFY(body.value("data").isNull());
        } else {
            QCOMPARE(body.keys(), success ? QStringList{ "data" } : QStringList{ "message" });
        }
        if (!success && !message.isEmpty())
            QCOMPARE(body.value("message").toString(), message);
    }

private slots:
    void initTestCase()
    {
        m_nam.setProxy(QNetworkProxy::NoProxy);
        QVERIFY(m_dir.isValid());

        m_xboard = std::make_unique<MockPanel>();
        QVERIFY(m_xboard->start({ QStringLiteral("--dialect"), QStringLiteral("xboard") }));
        m_v2board = std::make_unique<MockPanel>();
        QVERIFY(m_v2board->start({ QStringLiteral("--dialect"), QStringLiteral("v2board") }));

        QFile seed(m_dir.filePath(QStringLiteral("strict.json")));
        QVERIFY(seed.open(QIODevice::WriteOnly));
        // Only the members that matter are given; the store completes the record.
        seed.write(R"({"guest_config": {"is_email_verify": 1, "is_invite_force": 1,
                                         "email_whitelist_suffix": ["corvana.test", "example.org"]},
                       "users": [{"email": "demo@corvana.test", "password": "demo12345", "plan_id": 3,
                                  "transfer_enable": 10737418240, "expired_at": "+2d", "balance": 500}]})");
        seed.close();
        m_strict = std::make_unique<MockPanel>();
        QVERIFY(m_strict->start({ QStringLiteral("--data"), seed.fileName() }));
    }

    // Every test starts from the seed, with no switches and no recorded requests.
    void init()
    {
        for (MockPanel *target : { m_xboard.get(), m_v2board.get(), m_strict.get() })
            QCOMPARE(send("POST", target->url(QStringLiteral("/__mock/reset")), "{}").status, 200);
    }

    void envelopes_data()
    {
        QTest::addColumn<QString>("dialect");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("auth"); // none, auth_data, bare, bearer, bogus
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // empty on success

        const QByteArray login = json(credentials(kDemoEmail, kDemoPassword));
        const QByteArray wrong = json(credentials(kDemoEmail, QStringLiteral("not-the-password")));
        const QByteArray stranger = json(credentials(QStringLiteral("nobody@corvana.test"), kDemoPassword));
        const QByteArray noPassword = json({ { QStringLiteral("email"), kDemoEmail } });
        const QByteArray form = "email=demo%40corvana.test&password=demo12345";
        const QByteArray js = "application/json";
        const QByteArray fe = "application/x-www-form-urlencoded";
        const QString auth = QStringLiteral("passport/auth/login");
        const QString info = QStringLiteral("user/info");
        const QString signedOut = QStringLiteral("未登录或登陆已过期");
        const QString badLogin = QStringLiteral("邮箱或密码错误");

        for (const QString &dialect : { QStringLiteral("xboard"), QStringLiteral("v2board") }) {
            const int businessError = dialect == QLatin1String("xboard") ? 400 : 500;
            const auto row = [&](const char *name) { return &QTest::addRow("%s: %s", qPrintable(dialect), name); };
            *row("login") << dialect << QByteArray("POST") << auth << login << js << "none" << 200 << QString();
            *row("login form-encoded") << dialect << QByteArray("POST") << auth << form << fe << "none" << 200
                                       << QString();
            *row("wrong password") << dialect << QByteArray("POST") << auth << wrong << js << "none" << businessError
                                   << badLogin;
            *row("unknown account") << dialect << QByteArray("POST") << auth << stranger << js << "none"
                                    << businessError << badLogin;
            *row("missing password") << dialect << QByteArray("POST") << auth << noPassword << js << "none" << 422
                                     << QStringLiteral("密码不能为空");
            *row("info without token") << dialect << QByteArray("GET") << info << QByteArray() << js << "none" << 403
                                       << signedOut;
            *row("info with unknown token")
                << dialect << QByteArray("GET") << info << QByteArray() << js << "bogus" << 403 << signedOut;
            *row("info with auth_data") << dialect << QByteArray("GET") << info << QByteArray() << js << "auth_data"
                                        << 200 << QString();
            *row("info with bare token") << dialect << QByteArray("GET") << info << QByteArray() << js << "bare" << 200
                                         << QString();
            *row("info with Bearer token")
                << dialect << QByteArray("GET") << info << QByteArray() << js << "bearer" << 200 << QString();
            *row("unknown path") << dialect << QByteArray("GET") << QStringLiteral("user/nothing") << QByteArray() << js
                                 << "none" << 404 << QString();
            *row("wrong method") << dialect << QByteArray("GET") << auth << QByteArray() << js << "none" << 405
                                 << QString();
        }
    }

    void envelopes()
    {
        QFETCH(QString, dialect);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, auth);
        QFETCH(int, status);
        QFETCH(QString, message);

        MockPanel &target = panel(dialect);
        Headers headers;
        if (auth != QLatin1String("none")) {
            QString token = QStringLiteral("0123456789abcdef");
            if (auth != QLatin1String("bogus")) {
                const QString authData = signIn(target, kDemoEmail, kDemoPassword);
                QVERIFY(!authData.isEmpty());
                const QString bare = authData.startsWith(QLatin1String("Bearer ")) ? authData.mid(7) : authData;
                token = auth == QLatin1String("auth_data") ? authData
                    : auth == QLatin1String("bare")        ? bare
                                                           : QStringLiteral("Bearer ") + bare;
            }
            headers = authorization(token);
        }

        const Answer answer = send(method, target.api(path), body, contentType, headers);
        QCOMPARE(answer.status, status);
        verifyEnvelope(dialect, answer, status == 200, message);
        if (path == QLatin1String("user/info") && status == 200)
            QCOMPARE(answer.object()["data"].toObject()["email"].toString(), kDemoEmail);
    }

    void loginTokenForms_data()
    {
        QTest::addColumn<QString>("dialect");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("xboard") << "xboard"
                                << "Bearer ";
        QTest::newRow("v2board") << "v2board"
                                 << "";
    }

    // XBoard's auth_data is a ready Authorization value, V2Board's the bare token; "token" is
    // the bare token in both, and every sign-in opens a new session.
    void loginTokenForms()
    {
        QFETCH(QString, dialect);
        QFETCH(QString, scheme);
        MockPanel &target = panel(dialect);
        const QByteArray body = json(credentials(kDemoEmail, kDemoPassword));
        const QJsonObject first = send("POST", target.api("passport/auth/login"), body).object()["data"].toObject();
        const QJsonObject second = send("POST", target.api("passport/auth/login"), body).object()["data"].toObject();
        const QString token = first["token"].toString();
        QVERIFY(token.size() >= 16);
        QCOMPARE(first["auth_data"].toString(), scheme + token);
        QVERIFY(second["token"].toString() != token);
    }

    void userInfoDescribesAccount_data()
    {
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("planId"); // 0 for none
        QTest::addColumn<int>("balance");
        QTest::newRow("active plan") << false << kDemoEmail << kDemoPassword << 1 << 12345;
        QTest::newRow("no plan") << false << QStringLiteral("new@corvana.test") << QStringLiteral("new12345") << 0 << 0;
        QTest::newRow("sparse seed record") << true << kDemoEmail << kDemoPassword << 3 << 500;
    }

    void userInfoDescribesAccount()
    {
        QFETCH(bool, strict);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, planId);
        QFETCH(int, balance);
        MockPanel &target = strict ? *m_strict : *m_xboard;
        const QString token = signIn(target, email, password);
        QVERIFY(!token.isEmpty());
        const QJsonObject info = get(target.api("user/info"), authorization(token)).object()["data"].toObject();

        QCOMPARE(info["email"].toString(), email);
        QCOMPARE(info["balance"].toInt(-1), balance);
        QCOMPARE(info["uuid"].toString().size(), 36);
        QVERIFY(info["avatar_url"].toString().startsWith(QLatin1String("https://")));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QVERIFY(info["created_at"].toInteger() <= now);
        for (const char *key : { "transfer_enable", "u", "d", "commission_balance", "last_login_at" })
            QVERIFY2(info[key].isDouble(), key);
        if (planId) {
            QCOMPARE(info["plan_id"].toInt(), planId);
            // Relative seed times ("+2d") are resolved against the start of the server.
            QVERIFY(info["expired_at"].toInteger() > now + 86400);
            QVERIFY(info["u"].toInteger() + info["d"].toInteger() < info["transfer_enable"].toInteger());
        } else {
            QVERIFY(info["plan_id"].isNull());
            QVERIFY(info["expired_at"].isNull());
        }
    }

    void guestConfigFollowsSeed()
    {
        const QJsonObject builtIn = get(m_xboard->api("guest/comm/config")).object()["data"].toObject();
        QCOMPARE(builtIn["is_email_verify"].toInt(-1), 1);
        QCOMPARE(builtIn["is_invite_force"].toInt(-1), 0);
        QCOMPARE(builtIn["email_whitelist_suffix"].toInt(-1), 0);
        QVERIFY(!builtIn["app_description"].toString().isEmpty());

        // The data file is merged over the built-in seed: named keys change, the rest stay.
        const QJsonObject strict = get(m_strict->api("guest/comm/config")).object()["data"].toObject();
        QCOMPARE(strict["is_invite_force"].toInt(-1), 1);
        QCOMPARE(strict["email_whitelist_suffix"].toArray(), (QJsonArray{ "corvana.test", "example.org" }));
        QCOMPARE(strict["app_url"], builtIn["app_url"]);
    }

    void registration_data()
    {
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code"); // "mailed", "wrong" or none
        QTest::addColumn<QString>("invite");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        const QString fresh = QStringLiteral("fresh@corvana.test");
        const QString pw = QStringLiteral("secret-pass");
        QTest::newRow("strict: accepted") << true << fresh << pw << "mailed"
                                          << "CORVANA1" << 200 << QString();
        QTest::newRow("strict: domain outside the list") << true << "fresh@gmail.com" << pw << "mailed"
                                                         << "CORVANA1" << 400 << "邮箱后缀不处于白名单中";
        QTest::newRow("strict: no invite code") << true << fresh << pw << "mailed"
                                                << "" << 400 << "必须使用邀请码才可以注册";
        QTest::newRow("strict: unknown invite code") << true << fresh << pw << "mailed"
                                                     << "NOPE" << 400 << "邀请码无效";
        QTest::newRow("strict: no e-mail code") << true << fresh << pw << ""
                                                << "CORVANA1" << 400 << "邮箱验证码不能为空";
        QTest::newRow("strict: wrong e-mail code") << true << fresh << pw << "wrong"
                                                   << "CORVANA1" << 400 << "邮箱验证码有误";
        QTest::newRow("strict: address taken") << true << "DEMO@corvana.test" << pw << "mailed"
                                               << "CORVANA1" << 400 << "邮箱已在系统中存在";
        QTest::newRow("short password") << false << fresh << "1234567"
                                        << "mailed"
                                        << "" << 422 << "密码必须大于8位数";
        // The built-in seed needs the code but no invite, and ignores an unknown one.
        QTest::newRow("built-in: accepted without invite") << false << fresh << pw << "mailed"
                                                           << "" << 200 << QString();
        QTest::newRow("built-in: unknown invite ignored") << false << fresh << pw << "mailed"
                                                          << "NOPE" << 200 << QString();
    }

    void registration()
    {
        QFETCH(bool, strict);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, invite);
        QFETCH(int, status);
        QFETCH(QString, message);
        MockPanel &target = strict ? *m_strict : *m_xboard;

        QJsonObject body = credentials(email, password);
        if (!invite.isEmpty())
            body["invite_code"] = invite;
        if (!code.isEmpty()) {
            const Answer sent = send("POST", target.api("passport/comm/sendEmailVerify"), json({ { "email", email } }));
            QCOMPARE(sent.status, 200);
            // The demo user reads the code from the console.
            const QString mailed = target.mailedCode(email);
            QCOMPARE(mailed.size(), 6);
            body["email_code"] = code == QLatin1String("mailed")
                ? mailed
                : QString::number((mailed.toInt() + 1) % 1000000).rightJustified(6, '0');
        }

        const Answer answer = send("POST", target.api("passport/auth/register"), json(body));
        QCOMPARE(answer.status, status);
        verifyEnvelope(QStringLiteral("xboard"), answer, status == 200, message);
        if (status != 200)
            return;
        // The answer is a session, and the account can sign in with its password.
        const QString authData = answer.object()["data"].toObject()["auth_data"].toString();
        const QJsonObject info = get(target.api("user/info"), authorization(authData)).object()["data"].toObject();
        QCOMPARE(info["email"].toString(), email);
        QVERIFY(info["plan_id"].isNull());
        QVERIFY(!signIn(target, email, password).isEmpty());
    }

    void passwordReset()
    {
        MockPanel &target = *m_xboard;
        const QString oldSession = signIn(target, kDemoEmail, kDemoPassword);
        const QString newPassword = QStringLiteral("fresh-password-1");
        const auto forget = [&](const QString &code) {
            return send("POST", target.api("passport/auth/forget"),
                json({ { "email", kDemoEmail }, { "email_code", code }, { "password", newPassword } }));
        };

        QCOMPARE(
            send("POST", target.api("passport/comm/sendEmailVerify"), json({ { "email", kDemoEmail } })).status, 200);
        const QString code = target.mailedCode(kDemoEmail);
        QCOMPARE(code.size(), 6);
        QCOMPARE(get(target.url("/__mock/email-code?email=" + kDemoEmail)).object()["code"].toString(), code);

        const Answer wrong = forget(code == QLatin1String("000000") ? "000001" : "000000");
        QCOMPARE(wrong.status, 400);
        QCOMPARE(wrong.object()["message"].toString(), QStringLiteral("邮箱验证码有误"));

        const Answer reset = forget(code);
        QCOMPARE(reset.status, 200);
        QCOMPARE(reset.object()["data"].toBool(), true);

        // The old password and the old session are gone; a code works once.
        QCOMPARE(get(target.api("user/info"), authorization(oldSession)).status, 403);
        QVERIFY(signIn(target, kDemoEmail, kDemoPassword).isEmpty());
        QVERIFY(!signIn(target, kDemoEmail, newPassword).isEmpty());
        QCOMPARE(forget(code).status, 400);
    }

    void encryptedPayloads()
    {
        const QString secret = QStringLiteral("mock-secret-合");
        MockPanel target;
        QVERIFY(target.start({ QStringLiteral("--secret"), secret }));
        const auto decryptBody = [&](const Answer &answer) {
            return QJsonDocument::fromJson(
                corvana::CryptoHelper::decrypt(QString::fromUtf8(answer.body), secret).toUtf8())
                .object();
        };

        const Answer config = get(target.api("guest/comm/config"));
        QCOMPARE(config.status, 200);
        QCOMPARE(config.contentType, QByteArray("text/plain"));
        QVERIFY(!config.isJsonObject());
        QCOMPARE(decryptBody(config)["data"].toObject()["is_email_verify"].toInt(-1), 1);

        const QString plainLogin = QString::fromUtf8(json(credentials(kDemoEmail, kDemoPassword)));
        const QByteArray cipherLogin = corvana::CryptoHelper::encrypt(plainLogin, secret).toUtf8();
        const Answer login = send("POST", target.api("passport/auth/login"), cipherLogin, "text/plain");
        QCOMPARE(login.status, 200);
        const QJsonObject session = decryptBody(login);
        QCOMPARE(session["status"].toString(), QStringLiteral("success"));
        const QString authData = session["data"].toObject()["auth_data"].toString();
        QVERIFY(authData.startsWith(QLatin1String("Bearer ")));

        // The control view shows what went over the wire and what it meant.
        const QJsonObject seen = get(target.url("/__mock/last-request?path=passport/auth/login")).object();
        QCOMPARE(seen["body"].toString().toUtf8(), cipherLogin);
        QCOMPARE(seen["decrypted_body"].toString(), plainLogin);
        QCOMPARE(seen["fields"].toObject()["email"].toString(), kDemoEmail);

        const Answer info = get(target.api("user/info"), authorization(authData));
        QCOMPARE(info.status, 200);
        QCOMPARE(decryptBody(info)["data"].toObject()["email"].toString(), kDemoEmail);

        // Errors stay readable so that the client can show their message.
        const QByteArray cipherWrong
            = corvana::CryptoHelper::encrypt(QString::fromUtf8(json(credentials(kDemoEmail, "wrong-password"))), secret)
                  .toUtf8();
        const Answer refused = send("POST", target.api("passport/auth/login"), cipherWrong, "text/plain");
        QCOMPARE(refused.status, 400);
        verifyEnvelope(QStringLiteral("xboard"), refused, false, QStringLiteral("邮箱或密码错误"));

        // A plain body is taken as it stands.
        QCOMPARE(send("POST", target.api("passport/auth/login"), plainLogin.toUtf8()).status, 200);
    }

    void faultSwitches_data()
    {
        QTest::addColumn<QByteArray>("fault"); // members besides "path"
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body"); // exact body, or empty to check the envelope
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("minElapsedMs");

        QTest::newRow("delay") << QByteArray(R"("delay_ms": 1200)") << 200 << QByteArray("application/json")
                               << QByteArray() << true << 1200;
        QTest::newRow("status") << QByteArray(R"("status": 503)") << 503 << QByteArray("application/json")
                                << QByteArray() << false << 0;
        QTest::newRow("status with delay") << QByteArray(R"("status": 401, "delay_ms": 250)") << 401
                                           << QByteArray("application/json") << QByteArray() << false << 250;
        QTest::newRow("raw JSON body") << QByteArray(R"("status": 500, "body": {"message": 42})") << 500
                                       << QByteArray("application/json") << QByteArray(R"({"message":42})") << false
                                       << 0;
        QTest::newRow("raw text body") << QByteArray(R"("body": "<html>maintenance</html>")") << 200
                                       << QByteArray("text/plain") << QByteArray("<html>maintenance</html>") << false
                                       << 0;
        QTest::newRow("malformed") << QByteArray(R"("malformed": true)") << 200 << QByteArray("application/json")
                                   << QByteArray() << false << 0;
    }

    void faultSwitches()
    {
        QFETCH(QByteArray, fault);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(int, minElapsedMs);
        MockPanel &target = *m_xboard;
        const QUrl config = target.api("guest/comm/config");

        const Answer set
            = send("POST", target.url("/__mock/faults"), R"({"path": "guest/comm/config", )" + fault + "}");
        QCOMPARE(set.status, 200);

        const Answer answer = get(config);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.contentType, contentType);
        QVERIFY2(answer.elapsedMs >= minElapsedMs, qPrintable(QString::number(answer.elapsedMs)));
        if (!body.isEmpty())
            QCOMPARE(answer.body, body);
        else if (fault.contains("malformed"))
            QVERIFY(QJsonDocument::fromJson(answer.body).isNull());
        else
            verifyEnvelope(QStringLiteral("xboard"), answer, success, QString());
        if (success)
            QCOMPARE(answer.object()["data"].toObject()["is_invite_force"].toInt(-1), 0);

        // Other paths are untouched, and clearing the switches restores the path.
        const Answer other
            = send("POST", target.api("passport/auth/login"), json(credentials(kDemoEmail, kDemoPassword)));
        QCOMPARE(other.status, 200);
        // Well under the 1.2 s delay even on a loaded machine.
        QVERIFY(other.elapsedMs < 1000);
        QCOMPARE(send("DELETE", target.url("/__mock/faults")).status, 200);
        const Answer restored = get(config);
        QCOMPARE(restored.status, 200);
        QVERIFY(restored.elapsedMs < 1000);
        verifyEnvelope(QStringLiteral("xboard"), restored, true, QString());
    }

    void rejectsBadFaultSwitch_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("no path") << QByteArray(R"({"delay_ms": 10})");
        QTest::newRow("negative delay") << QByteArray(R"({"path": "user/info", "delay_ms": -1})");
        QTest::newRow("status out of range") << QByteArray(R"({"path": "user/info", "status": 1000})");
        QTest::newRow("hang as text") << QByteArray(R"({"path": "user/info", "hang": "yes"})");
        QTest::newRow("not JSON") << QByteArray("path=user/info");
    }

    void rejectsBadFaultSwitch()
    {
        QFETCH(QByteArray, fault);
        QCOMPARE(send("POST", m_xboard->url("/__mock/faults"), fault).status, 400);
        QCOMPARE(get(m_xboard->url("/__mock/faults")).object()["faults"].toObject(), QJsonObject());
    }

    // Held requests must not starve the rest: more of them than a fixed pool would have.
    void hangHoldsOnlyItsPath()
    {
        MockPanel &target = *m_xboard;
        QCOMPARE(
            send("POST", target.url("/__mock/faults"), R"({"path": "guest/comm/config", "hang": true})").status, 200);

        std::vector<std::unique_ptr<QNetworkAccessManager>> clients;
        std::vector<QNetworkReply *> held;
        for (int i = 0; i < 12; ++i) {
            clients.push_back(std::make_unique<QNetworkAccessManager>());
            clients.back()->setProxy(QNetworkProxy::NoProxy);
            held.push_back(clients.back()->get(QNetworkRequest(target.api("guest/comm/config"))));
        }
        QTest::qWait(300);

        const Answer other
            = send("POST", target.api("passport/auth/login"), json(credentials(kDemoEmail, kDemoPassword)));
        QCOMPARE(other.status, 200);
        QVERIFY(other.elapsedMs < 1000);
        const Answer timedOut = get(target.api("guest/comm/config"), {}, 500);
        QVERIFY(timedOut.timedOut);
        for (QNetworkReply *reply : held) {
            QVERIFY(!reply->isFinished());
            reply->abort();
        }
        // The held requests were seen, so a test can tell "never answered" from "never sent".
        QCOMPARE(get(target.url("/__mock/last-request?path=guest/comm/config")).object()["method"].toString(),
            QStringLiteral("GET"));
    }

    void faultsFromCommandLine()
    {
        MockPanel target;
        QVERIFY(target.start({ QStringLiteral("--dialect"), QStringLiteral("v2board"), QStringLiteral("--fault"),
            QStringLiteral("user/info:status=401"), QStringLiteral("--fault"),
            QStringLiteral("guest/comm/config:delay=300") }));
        const Answer info = get(target.api("user/info"));
        QCOMPARE(info.status, 401);
        verifyEnvelope(QStringLiteral("v2board"), info, false, QString());
        const Answer config = get(target.api("guest/comm/config"));
        QCOMPARE(config.status, 200);
        QVERIFY(config.elapsedMs >= 300);

        QProcess bad;
        bad.start(QStringLiteral(CORVANA_BINARY_DIR "/tools/corvana-mock-panel"),
            { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--fault"),
                QStringLiteral("user/info:slow") });
        QVERIFY(bad.waitForFinished(5000));
        QCOMPARE(bad.exitCode(), 2);
        QVERIFY(!bad.readAllStandardOutput().contains("listening"));
    }

    void lastRequest()
    {
        MockPanel &target = *m_v2board;
        QCOMPARE(get(target.url("/__mock/last-request?path=passport/auth/login")).status, 404);

        const QByteArray body = json(credentials(kDemoEmail, kDemoPassword));
        send("POST", target.url("/api/v1/passport/auth/login?lang=en"), body, "application/json",
            { { "Authorization", "Bearer abc" }, { "User-Agent", "tamsu666/v1.2.3 windows 10.0.19045" } });
        get(target.api("user/info"), authorization("plain-token"));

        for (const QString &path :
            { QStringLiteral("passport/auth/login"), QStringLiteral("api/v1/passport/auth/login") }) {
            const QJsonObject seen = get(target.url("/__mock/last-request?path=" + path)).object();
            QCOMPARE(seen["method"].toString(), QStringLiteral("POST"));
            QCOMPARE(seen["path"].toString(), QStringLiteral("passport/auth/login"));
            QCOMPARE(seen["query"].toObject()["lang"].toString(), QStringLiteral("en"));
            QCOMPARE(seen["headers"].toObject()["authorization"].toString(), QStringLiteral("Bearer abc"));
            QCOMPARE(seen["headers"].toObject()["user-agent"].toString(),
                QStringLiteral("tamsu666/v1.2.3 windows 10.0.19045"));
            QCOMPARE(seen["body"].toString().toUtf8(), body);
            QCOMPARE(seen["decrypted_body"].toString().toUtf8(), body);
            QCOMPARE(seen["fields"].toObject()["email"].toString(), kDemoEmail);
        }
        const QJsonObject info = get(target.url("/__mock/last-request?path=user/info")).object();
        QCOMPARE(info["headers"].toObject()["authorization"].toString(), QStringLiteral("plain-token"));
        QCOMPARE(info["body"].toString(), QString());
    }

    void customPrefix()
    {
        MockPanel target;
        QVERIFY(target.start({ QStringLiteral("--prefix"), QStringLiteral("/") }));
        QCOMPARE(get(target.url("/guest/comm/config")).status, 200);
        const Answer old = get(target.url("/api/v1/guest/comm/config"));
        QCOMPARE(old.status, 404);
        verifyEnvelope(QStringLiteral("xboard"), old, false, QString());
    }
};

QTEST_GUILESS_MAIN(TestMockPanel)
#include "tst_mock_panel.moc"
