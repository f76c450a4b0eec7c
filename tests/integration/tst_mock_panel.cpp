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
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Starts mock panel processes and checks their HTTP answers against the seeded data, for both
// response dialects the panel can speak. Three panels live for the whole run and are put back to
// their seed before each test or data row; tests that need other start options launch a panel of
// their own. Requests go through one blocking helper that turns a reply into an Answer, and shared
// checkers then compare the envelope or single JSON fields. The tables give the expected status,
// message and fields, while the control paths under /__mock inject faults, show recorded requests
// and change orders or tickets from outside.
const QString kDemoEmail = QStringLiteral("demo@corvana.test");
const QString kDemoPassword = QStringLiteral("demo12345");

using MockPanel = corvana::test::MockPanelProcess;

// The text inside a gzip member; empty when it is not one.
QByteArray gunzip(const QByteArray &data)
{
    // The zero-initialised stream leaves zlib its default allocator. A window size of 15 plus 16
    // makes inflate expect the gzip header and trailer, so raw deflate or zlib data ends in an
    // error and hence in an empty result.
    z_stream stream{};
    if (inflateInit2(&stream, 16 + 15) != Z_OK)
        return {};
    QByteArray out;
    char chunk[16384];
    // The cast is needed because zlib's input pointer is not const; inflate reads from it and does
    // not write to it.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    int result = Z_OK;
    // Z_OK means there was progress but the stream has not ended, so the next round gets the whole
    // chunk again. A truncated member stops with Z_BUF_ERROR once no input is left, and corrupt
    // data with another error, so the loop ends for both.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the space inflate left unused, so the difference is what this round wrote.
        // If 384 of the 16384 bytes stay free, 16000 are appended.
        out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
    }
    inflateEnd(&stream);
    // Text gathered before an error is thrown away: a result counts once the end of the stream,
    // with its checksum, has been reached.
    return result == Z_STREAM_END ? out : QByteArray();
}

// The outcome of one request, copied out of the network reply so that it outlives it. After a
// timeout the status stays 0 and the body empty. A status of 0 with timedOut false means that the
// request ended without any HTTP answer, such as a refused connection.
struct Answer
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    bool timedOut = false;
    qint64 elapsedMs = 0;

    // Gives an empty object when the body is not JSON or is not an object, so chained look-ups on
    // it read as undefined instead of failing. Use isJsonObject() where that difference matters.
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    bool isJsonObject() const { return QJsonDocument::fromJson(body).isObject(); }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// QJsonObject keeps its keys sorted and the compact form adds no spaces, so equal objects give the
// same bytes. The tests that compare a recorded request body with what was sent depend on this.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject credentials(const QString &email, const QString &password)
{
    return {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
}

// The value at "a/0/b" in a JSON document; "a/#" is the length of the array at "a". An absent
// member reads as undefined.
QJsonValue valueAt(const QJsonValue &root, const QString &path)
{
    // Walks one step at a time. For "data/0/id" it takes the member "data", then element 0 of that
    // array, then the member "id".
    QJsonValue value = root;
    for (const QString &step : path.split(QLatin1Char('/'))) {
        // The length ends the walk, so "#" belongs at the end of a path. On anything but an array
        // it yields undefined, which lets a table write "data/#": "<absent>" to say that "data" is
        // not an array.
        if (step == QLatin1String("#"))
            return value.isArray() ? QJsonValue(value.toArray().size()) : QJsonValue(QJsonValue::Undefined);
        bool isIndex = false;
        const int index = step.toInt(&isIndex);
        // A number is an index just for arrays; on an object the same step is looked up as a key.
        // An index past the end gives undefined, and the next step then leaves through the last
        // branch.
        if (isIndex && value.isArray())
            value = value.toArray().at(index);
        else if (value.isObject())
            value = value.toObject().value(step);
        else
            return QJsonValue(QJsonValue::Undefined);
    }
    return value;
}

// Every "path": value of `expected` (a JSON object) holds in `body`; "<absent>" asks for a
// member that is not there.
void verifyFields(const QByteArray &body, const QByteArray &expected)
{
    // A body that is not a JSON object becomes an empty one, so each expected value is then
    // reported as missing. A failed check ends this function, not the test that called it; the
    // test is still marked as failed.
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    const QJsonObject wanted = QJsonDocument::fromJson(expected).object();
    // An expectation with a typing error parses to an empty object, and the loop below would then
    // have nothing to check. This makes such a row fail and shows its text.
    QVERIFY2(!wanted.isEmpty(), expected.constData());
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        // Null and undefined are different values here: an expected null asks for a member that is
        // present and null, while a missing member matches "<absent>" alone.
        const QJsonValue actual = valueAt(root, it.key());
        // The failure text names the path and quotes at most 600 bytes of the body, which keeps
        // long lists readable in the log.
        const QByteArray where = it.key().toUtf8() + " in " + body.left(600);
        if (it.value() == QJsonValue(QStringLiteral("<absent>")))
            QVERIFY2(actual.isUndefined(), where.constData());
        else
            QVERIFY2(actual == it.value(),
                (where + " expected " + QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact))
                    .constData());
    }
}

} // namespace

// The test object owns the shared panels and the network manager. Qt Test calls its private slots
// in the order of declaration, feeding each one the rows of the slot with the same name plus
// "_data". Since init() resets the shared panels before each row, a test may change accounts,
// orders or tickets without undoing it.
class TestMockPanel : public QObject
{
    Q_OBJECT

    QNetworkAccessManager m_nam;
    // These panels are created in initTestCase() and must exist before init() runs, because init()
    // dereferences all three.
    std::unique_ptr<MockPanel> m_xboard;
    std::unique_ptr<MockPanel> m_v2board;
    std::unique_ptr<MockPanel> m_strict; // registration with every guest switch on
    // Holds the data file for the strict panel and is removed with the test object.
    QTemporaryDir m_dir;

    // Any name other than "v2board" selects the xboard panel, so a misspelt dialect in a table
    // would run against that one.
    MockPanel &panel(const QString &dialect) { return dialect == QLatin1String("v2board") ? *m_v2board : *m_xboard; }

    // Sends one request and blocks until it has finished or the timeout has passed, running a
    // local event loop so that the network code can work meanwhile. HTTP errors such as 403 or 500
    // are ordinary results with a status and a body. Callers tell a timeout by timedOut, not by
    // the status.
    Answer send(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
        const QByteArray &contentType = "application/json", const Headers &headers = {}, int timeoutMs = 5000)
    {
        QNetworkRequest request(url);
        // A POST names its content type even with an empty body; a GET without a body carries
        // none, whatever the caller passed.
        if (!body.isEmpty() || method == "POST")
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        // The clock starts before the request is handed over, so elapsedMs covers connecting, the
        // panel's delay and reading the answer. The fault tests compare it with lower and upper
        // limits.
        QElapsedTimer clock;
        clock.start();
        QNetworkReply *reply = m_nam.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        // Either signal ends the wait: the finished reply or the timer. Which one it was is
        // decided afterwards from the state of the reply.
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        // A reply that is already finished would not emit the signal again, and the loop would
        // then sit out the whole timeout.
        if (!reply->isFinished())
            loop.exec();
        Answer answer;
        answer.elapsedMs = clock.elapsed();
        // The reply is asked rather than the timer, so an answer that arrives together with the
        // timeout still counts as an answer. Otherwise abort() closes the request, which keeps it
        // from occupying a connection during later ones.
        if (!reply->isFinished()) {
            answer.timedOut = true;
            reply->abort();
        } else {
            // Without an HTTP answer the attribute is not set and converts to 0.
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = reply->readAll();
            answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        }
        // The reply is released through the event loop, as Qt asks for network replies; all that
        // callers need has been copied into the Answer by then.
        reply->deleteLater();
        return answer;
    }

    // The empty body and content type make send() leave out the Content-Type header.
    Answer get(const QUrl &url, const Headers &headers = {}, int timeoutMs = 5000)
    {
        return send("GET", url, {}, {}, headers, timeoutMs);
    }

    // The session token as the panel hands it out ("auth_data"), or an empty text.
    QString signIn(MockPanel &target, const QString &email, const QString &password)
    {
        // A refused sign-in has no "data" object, so each look-up falls through to an empty text.
        // Tests use that both ways: a non-empty result proves that the password works, an empty
        // one that it does not.
        const Answer answer
            = send("POST", target.api(QStringLiteral("passport/auth/login")), json(credentials(email, password)));
        return answer.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("auth_data")).toString();
    }

    // The value is sent as given, with or without a "Bearer " scheme, so that a test can choose
    // the form.
    static Headers authorization(const QString &value) { return {{"Authorization", value.toUtf8()}}; }

    // Checks the outer shape of an answer for one dialect. Members beyond the expected ones fail
    // too, so answers that carry something next to "data", such as the "type" of a checkout, go
    // through verifyFields() instead. An empty message means that the text is not compared.
    static void verifyEnvelope(const QString &dialect, const Answer &answer, bool success, const QString &message)
    {
        QCOMPARE(answer.contentType, QByteArray("application/json"));
        QVERIFY2(answer.isJsonObject(), answer.body.constData());
        const QJsonObject body = answer.object();
        if (dialect == QLatin1String("xboard")) {
            // keys() returns the names sorted, so the expected list has to be in alphabetical
            // order.
            QCOMPARE(body.keys(), (QStringList{"data", "message", "status"}));
            QCOMPARE(body.value("status").toString(), success ? QStringLiteral("success") : QStringLiteral("fail"));
            if (success)
                QCOMPARE(body.value("message").toString(), QStringLiteral("操作成功"));
            else
                QVERIFY(body.value("data").isNull());
        } else {
            // This dialect has no status member: success is "data" alone and failure is "message"
            // alone.
            QCOMPARE(body.keys(), success ? QStringList{"data"} : QStringList{"message"});
        }
        // Runs for both dialects, since failures carry their text in the same member.
        if (!success && !message.isEmpty())
            QCOMPARE(body.value("message").toString(), message);
    }

private slots:
    // Starts the three shared panels once, since launching a process for each row would be slow.
    // The strict panel gets its data from a file written here, which asks for an e-mail code, an
    // invite code and an address from a list of domains.
    void initTestCase()
    {
        // A proxy set on the machine could otherwise take the requests meant for the local panels.
        m_nam.setProxy(QNetworkProxy::NoProxy);
        QVERIFY(m_dir.isValid());

        m_xboard = std::make_unique<MockPanel>();
        QVERIFY(m_xboard->start({QStringLiteral("--dialect"), QStringLiteral("xboard")}));
        m_v2board = std::make_unique<MockPanel>();
        QVERIFY(m_v2board->start({QStringLiteral("--dialect"), QStringLiteral("v2board")}));

        // The strict seed gives the demo account another plan and balance than the built-in seed,
        // so a test can tell which data answered.
        QFile seed(m_dir.filePath(QStringLiteral("strict.json")));
        QVERIFY(seed.open(QIODevice::WriteOnly));
        // Only the members that matter are given; the store completes the record.
        seed.write(R"({"guest_config": {"is_email_verify": 1, "is_invite_force": 1,
                                         "email_whitelist_suffix": ["corvana.test", "example.org"]},
                       "users": [{"email": "demo@corvana.test", "password": "demo12345", "plan_id": 3,
                                  "transfer_enable": 10737418240, "expired_at": "+2d", "balance": 500}]})");
        // Closing flushes the buffered text to disk. It has to come before the start below,
        // because another process reads the file.
        seed.close();
        m_strict = std::make_unique<MockPanel>();
        QVERIFY(m_strict->start({QStringLiteral("--data"), seed.fileName()}));
    }

    // Every test starts from the seed, with no switches and no recorded requests.
    void init()
    {
        // Qt Test calls init() before each data row as well as before each test, so a password
        // changed or a fault set by one row is gone for the next. Panels that a test starts itself
        // are not covered and begin fresh anyway.
        for (MockPanel *target : {m_xboard.get(), m_v2board.get(), m_strict.get()})
            QCOMPARE(send("POST", target->url(QStringLiteral("/__mock/reset")), "{}").status, 200);
    }

    // Twelve requests per dialect that between them show each kind of envelope: success, refused
    // business rule, invalid input, missing sign-in, unknown path and wrong method. The auth
    // column tells envelopes() how to build the Authorization header. The 404 and 405 rows leave
    // the message empty, so their shape is checked but not their text.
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
        // An unknown account must get the same status and message as a wrong password.
        const QByteArray stranger = json(credentials(QStringLiteral("nobody@corvana.test"), kDemoPassword));
        const QByteArray noPassword = json({{QStringLiteral("email"), kDemoEmail}});
        // The same credentials as in the JSON login, with the at sign percent-encoded as form data
        // requires; both encodings must sign in.
        const QByteArray form = "email=demo%40corvana.test&password=demo12345";
        const QByteArray js = "application/json";
        const QByteArray fe = "application/x-www-form-urlencoded";
        const QString auth = QStringLiteral("passport/auth/login");
        const QString info = QStringLiteral("user/info");
        const QString signedOut = QStringLiteral("未登录或登陆已过期");
        const QString badLogin = QStringLiteral("邮箱或密码错误");

        for (const QString &dialect : {QStringLiteral("xboard"), QStringLiteral("v2board")}) {
            // The dialects differ in the status for a refused business rule, 400 against 500.
            // Invalid input is 422 and a missing session 403 in both.
            const int businessError = dialect == QLatin1String("xboard") ? 400 : 500;
            // Prefixes each row with its dialect, since Qt Test tells rows apart by name. It
            // returns a pointer because a lambda without a declared return type would copy the row
            // object.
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

    // Runs one row: builds the header if the row wants one, sends the request, then checks status
    // and envelope together. Sign-in happens first on the same panel, so the token is valid for
    // the session that the request uses.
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
            // A made-up token that no sign-in handed out. It stays in place for the "bogus" rows
            // and is replaced for the other forms.
            QString token = QStringLiteral("0123456789abcdef");
            if (auth != QLatin1String("bogus")) {
                const QString authData = signIn(target, kDemoEmail, kDemoPassword);
                QVERIFY(!authData.isEmpty());
                // "Bearer " is seven characters long. The xboard dialect puts it in front of the
                // token and v2board does not, so stripping it where present gives the bare token
                // for both.
                const QString bare = authData.startsWith(QLatin1String("Bearer ")) ? authData.mid(7) : authData;
                // The panel has to accept three forms: its own auth_data unchanged, the bare
                // token, and the token with the scheme. For each dialect auth_data equals one of
                // the other two.
                token = auth == QLatin1String("auth_data") ? authData
                    : auth == QLatin1String("bare")        ? bare
                                                           : QStringLiteral("Bearer ") + bare;
            }
            headers = authorization(token);
        }

        const Answer answer = send(method, target.api(path), body, contentType, headers);
        QCOMPARE(answer.status, status);
        // Any status other than 200 is expected to use the failure envelope, including 404 and
        // 405.
        verifyEnvelope(dialect, answer, status == 200, message);
        // Proves that the token led to the right account and not merely to some successful answer.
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
        // Two sign-ins with the same credentials, so that their tokens can be compared.
        const QJsonObject first = send("POST", target.api("passport/auth/login"), body).object()["data"].toObject();
        const QJsonObject second = send("POST", target.api("passport/auth/login"), body).object()["data"].toObject();
        const QString token = first["token"].toString();
        QVERIFY(token.size() >= 16);
        // With the scheme "Bearer " the expected text is that scheme followed by the token; with
        // an empty scheme it is the token itself.
        QCOMPARE(first["auth_data"].toString(), scheme + token);
        QVERIFY(second["token"].toString() != token);
    }

    // The strict flag picks the panel. The last row reads an account whose seed record names just
    // a few members, to show that the rest are filled in. A plan id of 0 stands for no plan.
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

    // Signs in and reads user/info once, then checks the fields that do not depend on the account
    // before those that depend on having a plan.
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
        // The default of -1 keeps a missing balance from passing as the expected 0 of the account
        // without a plan.
        QCOMPARE(info["balance"].toInt(-1), balance);
        // The usual text form of a UUID: 32 hexadecimal digits and four hyphens.
        QCOMPARE(info["uuid"].toString().size(), 36);
        QVERIFY(info["avatar_url"].toString().startsWith(QLatin1String("https://")));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QVERIFY(info["created_at"].toInteger() <= now);
        // These must be JSON numbers. A number sent as text, a null or a missing member fails, and
        // the key is named in the message.
        for (const char *key : {"transfer_enable", "u", "d", "commission_balance", "last_login_at"})
            QVERIFY2(info[key].isDouble(), key);
        // An account without a plan must report null for both plan and expiry, not 0 or an empty
        // text.
        if (planId) {
            QCOMPARE(info["plan_id"].toInt(), planId);
            // Relative seed times ("+2d") are resolved against the start of the server.
            QVERIFY(info["expired_at"].toInteger() > now + 86400);
            // Upload and download count together against the quota, and these accounts must still
            // have traffic left.
            QVERIFY(info["u"].toInteger() + info["d"].toInteger() < info["transfer_enable"].toInteger());
        } else {
            QVERIFY(info["plan_id"].isNull());
            QVERIFY(info["expired_at"].isNull());
        }
    }

    // Compares the settings of the built-in seed with those of the strict panel. The default of -1
    // in the look-ups separates a setting that is 0 from one that is missing or of another type.
    void guestConfigFollowsSeed()
    {
        const QJsonObject builtIn = get(m_xboard->api("guest/comm/config")).object()["data"].toObject();
        QCOMPARE(builtIn["is_email_verify"].toInt(-1), 1);
        QCOMPARE(builtIn["is_invite_force"].toInt(-1), 0);
        // Without a domain list this member is the number 0; with one it is an array, as the
        // strict panel shows below. Code that reads it has to cope with both types.
        QCOMPARE(builtIn["email_whitelist_suffix"].toInt(-1), 0);
        QVERIFY(!builtIn["app_description"].toString().isEmpty());

        // The data file is merged over the built-in seed: named keys change, the rest stay.
        const QJsonObject strict = get(m_strict->api("guest/comm/config")).object()["data"].toObject();
        QCOMPARE(strict["is_invite_force"].toInt(-1), 1);
        QCOMPARE(strict["email_whitelist_suffix"].toArray(), (QJsonArray{"corvana.test", "example.org"}));
        QCOMPARE(strict["app_url"], builtIn["app_url"]);
    }

    // The strict rows start from a valid registration and spoil one thing each, so the message
    // shows which rule refused it. A code of "mailed" sends the code that the panel mailed,
    // "wrong" sends another one, and an empty code skips the mail altogether.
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
        // The mail request for this address still has to succeed; the refusal comes at the
        // registration itself.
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
        // The address is seeded in lower case, so this row shows that capitals do not make it a
        // new account.
        QTest::newRow("strict: address taken") << true << "DEMO@corvana.test" << pw << "mailed"
                                               << "CORVANA1" << 400 << "邮箱已在系统中存在";
        // Too short by one: seven characters where eight are needed. This is invalid input, hence
        // 422 and not the 400 of a broken rule.
        QTest::newRow("short password") << false << fresh << "1234567"
                                        << "mailed"
                                        << "" << 422 << "密码必须大于8位数";
        // The built-in seed needs the code but no invite, and ignores an unknown one.
        QTest::newRow("built-in: accepted without invite") << false << fresh << pw << "mailed"
                                                           << "" << 200 << QString();
        QTest::newRow("built-in: unknown invite ignored") << false << fresh << pw << "mailed"
                                                          << "NOPE" << 200 << QString();
    }

    // Fetches a code if the row wants one, registers, and after a success uses the new session and
    // password. Refused rows stop after the envelope check.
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
        // An empty invite leaves the member out instead of sending an empty text.
        if (!invite.isEmpty())
            body["invite_code"] = invite;
        if (!code.isEmpty()) {
            // Mailing must work in each row that asks for a code, so that a later refusal can be
            // put down to the registration.
            const Answer sent = send("POST", target.api("passport/comm/sendEmailVerify"), json({{"email", email}}));
            QCOMPARE(sent.status, 200);
            // The demo user reads the code from the console.
            const QString mailed = target.mailedCode(email);
            // The code is six characters long with its leading zeros, which is why it is handled
            // as text.
            QCOMPARE(mailed.size(), 6);
            // The wrong code is the next number, wrapped and padded so that it stays six digits
            // and differs from the real one: 000041 gives 000042 and 999999 gives 000000.
            body["email_code"] = code == QLatin1String("mailed")
                ? mailed
                : QString::number((mailed.toInt() + 1) % 1000000).rightJustified(6, '0');
        }

        const Answer answer = send("POST", target.api("passport/auth/register"), json(body));
        QCOMPARE(answer.status, status);
        // The strict panel was started without naming a dialect and is expected to answer as
        // xboard, so one envelope fits both panels.
        verifyEnvelope(QStringLiteral("xboard"), answer, status == 200, message);
        if (status != 200)
            return;
        // The answer is a session, and the account can sign in with its password.
        const QString authData = answer.object()["data"].toObject()["auth_data"].toString();
        // The auth_data of the registration is used unchanged as the header, as after a sign-in.
        const QJsonObject info = get(target.api("user/info"), authorization(authData)).object()["data"].toObject();
        QCOMPARE(info["email"].toString(), email);
        QVERIFY(info["plan_id"].isNull());
        QVERIFY(!signIn(target, email, password).isEmpty());
    }

    // Follows a reset from the mailed code to the new password. The order matters: the old session
    // is opened first so that its end can be seen, and the wrong code is tried before the right
    // one to show that a failed attempt does not use the code up.
    void passwordReset()
    {
        MockPanel &target = *m_xboard;
        const QString oldSession = signIn(target, kDemoEmail, kDemoPassword);
        const QString newPassword = QStringLiteral("fresh-password-1");
        // The new password is the same in each call, so the code alone decides the outcome.
        const auto forget = [&](const QString &code) {
            return send("POST", target.api("passport/auth/forget"),
                json({{"email", kDemoEmail}, {"email_code", code}, {"password", newPassword}}));
        };

        QCOMPARE(send("POST", target.api("passport/comm/sendEmailVerify"), json({{"email", kDemoEmail}})).status, 200);
        const QString code = target.mailedCode(kDemoEmail);
        QCOMPARE(code.size(), 6);
        // The control path must report the same code that the panel printed on its console, so a
        // test may use either source.
        QCOMPARE(get(target.url("/__mock/email-code?email=" + kDemoEmail)).object()["code"].toString(), code);

        // The guess is all zeros unless that happens to be the real code, in which case it ends in
        // 1. It can therefore not match by chance.
        const Answer wrong = forget(code == QLatin1String("000000") ? "000001" : "000000");
        QCOMPARE(wrong.status, 400);
        QCOMPARE(wrong.object()["message"].toString(), QStringLiteral("邮箱验证码有误"));

        const Answer reset = forget(code);
        QCOMPARE(reset.status, 200);
        QCOMPARE(reset.object()["data"].toBool(), true);

        // The old password and the old session are gone; a code works once.
        QCOMPARE(get(target.api("user/info"), authorization(oldSession)).status, 403);
        // Both directions are checked: the old password must stop working and the new one must
        // work.
        QVERIFY(signIn(target, kDemoEmail, kDemoPassword).isEmpty());
        QVERIFY(!signIn(target, kDemoEmail, newPassword).isEmpty());
        QCOMPARE(forget(code).status, 400);
    }

    // Runs a panel with a shared secret, where successful answers arrive as encrypted text while
    // failures stay plain JSON. Requests may be sent either way. The helper that the client has
    // for encryption does the work on this side, so the test also shows that the two agree on the
    // format.
    void encryptedPayloads()
    {
        // The secret ends in a character outside ASCII, so both sides must turn it into the same
        // bytes.
        const QString secret = QStringLiteral("mock-secret-合");
        MockPanel target;
        QVERIFY(target.start({QStringLiteral("--secret"), secret}));
        // Decrypts the body with the panel's secret and parses the text as a JSON object.
        const auto decryptBody = [&](const Answer &answer) {
            return QJsonDocument::fromJson(
                corvana::CryptoHelper::decrypt(QString::fromUtf8(answer.body), secret).toUtf8())
                .object();
        };

        const Answer config = get(target.api("guest/comm/config"));
        QCOMPARE(config.status, 200);
        // The encrypted answer is labelled as plain text and must not parse as a JSON object,
        // which rules out a panel that ignores its secret.
        QCOMPARE(config.contentType, QByteArray("text/plain"));
        QVERIFY(!config.isJsonObject());
        QCOMPARE(decryptBody(config)["data"].toObject()["is_email_verify"].toInt(-1), 1);

        const QString plainLogin = QString::fromUtf8(json(credentials(kDemoEmail, kDemoPassword)));
        const QByteArray cipherLogin = corvana::CryptoHelper::encrypt(plainLogin, secret).toUtf8();
        // The content type marks the body as text, since it is no longer JSON on the wire.
        const Answer login = send("POST", target.api("passport/auth/login"), cipherLogin, "text/plain");
        QCOMPARE(login.status, 200);
        const QJsonObject session = decryptBody(login);
        QCOMPARE(session["status"].toString(), QStringLiteral("success"));
        const QString authData = session["data"].toObject()["auth_data"].toString();
        QVERIFY(authData.startsWith(QLatin1String("Bearer ")));

        // The control view shows what went over the wire and what it meant.
        const QJsonObject seen = get(target.url("/__mock/last-request?path=passport/auth/login")).object();
        // The recorded body has to equal the sent text byte for byte, and the decrypted form has
        // to equal the login before encryption. The parsed fields come from the decrypted form.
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
        // The refusal goes through the plain envelope check without being decrypted, even though
        // the request itself was encrypted.
        QCOMPARE(refused.status, 400);
        verifyEnvelope(QStringLiteral("xboard"), refused, false, QStringLiteral("邮箱或密码错误"));

        // A plain body is taken as it stands.
        QCOMPARE(send("POST", target.api("passport/auth/login"), plainLogin.toUtf8()).status, 200);
    }

    // Each row gives the members of a fault switch and the answer that it must cause. A row with
    // an exact body compares bytes; the others leave the body empty and have the envelope or the
    // broken JSON checked. The success flag belongs to the row whose switch delays the normal
    // answer without replacing it.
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
        // Both switches have to act on the same request: the error status and the wait.
        QTest::newRow("status with delay") << QByteArray(R"("status": 401, "delay_ms": 250)") << 401
                                           << QByteArray("application/json") << QByteArray() << false << 250;
        // A body given as a JSON value goes out in compact form, so the space after the colon is
        // gone in the expected bytes. The number in place of a message text is kept as it is.
        QTest::newRow("raw JSON body") << QByteArray(R"("status": 500, "body": {"message": 42})") << 500
                                       << QByteArray("application/json") << QByteArray(R"({"message":42})") << false
                                       << 0;
        // A body given as text is sent as it stands, labelled text/plain, with status 200 when the
        // row names none.
        QTest::newRow("raw text body") << QByteArray(R"("body": "<html>maintenance</html>")") << 200
                                       << QByteArray("text/plain") << QByteArray("<html>maintenance</html>") << false
                                       << 0;
        // The status and content type claim valid JSON although the body does not parse, so a
        // client cannot rely on either of them.
        QTest::newRow("malformed") << QByteArray(R"("malformed": true)") << 200 << QByteArray("application/json")
                                   << QByteArray() << false << 0;
        // A gateway's error page, labelled as the HTML it is.
        QTest::newRow("labelled HTML page")
            << QByteArray(
                   R"("status": 502, "body": "<html><h1>502 Bad Gateway</h1></html>", "content_type": "text/html")")
            << 502 << QByteArray("text/html") << QByteArray("<html><h1>502 Bad Gateway</h1></html>") << false << 0;
    }

    // Sets a switch for one path, checks the changed answer, then checks that another path is not
    // affected and that clearing the switches brings the normal answer back.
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

        // The fault column is spliced in after the path, so it holds members without braces. The
        // status row becomes {"path": "guest/comm/config", "status": 503}.
        const Answer set
            = send("POST", target.url("/__mock/faults"), R"({"path": "guest/comm/config", )" + fault + "}");
        QCOMPARE(set.status, 200);

        const Answer answer = get(config);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.contentType, contentType);
        // Just a lower limit is checked, because a busy machine may add time to the requested
        // delay.
        QVERIFY2(answer.elapsedMs >= minElapsedMs, qPrintable(QString::number(answer.elapsedMs)));
        // The order of these cases matters: the malformed row has an empty body column and would
        // otherwise reach the envelope check, which needs valid JSON.
        if (!body.isEmpty())
            QCOMPARE(answer.body, body);
        else if (fault.contains("malformed"))
            QVERIFY(QJsonDocument::fromJson(answer.body).isNull());
        else
            verifyEnvelope(QStringLiteral("xboard"), answer, success, QString());
        // After the plain delay the real settings must arrive, not merely an envelope of the right
        // shape.
        if (success)
            QCOMPARE(answer.object()["data"].toObject()["is_invite_force"].toInt(-1), 0);

        // Other paths are untouched, and clearing the switches restores the path.
        const Answer other
            = send("POST", target.api("passport/auth/login"), json(credentials(kDemoEmail, kDemoPassword)));
        QCOMPARE(other.status, 200);
        // Well under the 1.2 s delay even on a loaded machine.
        QVERIFY(other.elapsedMs < 1000);
        // Deletes the switches without naming a path.
        QCOMPARE(send("DELETE", target.url("/__mock/faults")).status, 200);
        const Answer restored = get(config);
        QCOMPARE(restored.status, 200);
        QVERIFY(restored.elapsedMs < 1000);
        verifyEnvelope(QStringLiteral("xboard"), restored, true, QString());
    }

    // Each row breaks one rule of the switch format: the path is required, a delay may not be
    // negative, a status must be in range, "hang" must be a truth value, a content type must be
    // text on a single line, and the whole must be JSON.
    void rejectsBadFaultSwitch_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("no path") << QByteArray(R"({"delay_ms": 10})");
        QTest::newRow("negative delay") << QByteArray(R"({"path": "user/info", "delay_ms": -1})");
        QTest::newRow("status out of range") << QByteArray(R"({"path": "user/info", "status": 1000})");
        QTest::newRow("hang as text") << QByteArray(R"({"path": "user/info", "hang": "yes"})");
        QTest::newRow("content type not text") << QByteArray(R"({"path": "user/info", "content_type": 5})");
        QTest::newRow("content type over two lines")
            << QByteArray(R"({"path": "user/info", "body": "x", "content_type": "text/html\r\nX-Evil: 1"})");
        QTest::newRow("not JSON") << QByteArray("path=user/info");
    }

    // Besides the status 400 the list of switches has to be empty afterwards, so a refused switch
    // does not take effect in part.
    void rejectsBadFaultSwitch()
    {
        QFETCH(QByteArray, fault);
        QCOMPARE(send("POST", m_xboard->url("/__mock/faults"), fault).status, 400);
        QCOMPARE(get(m_xboard->url("/__mock/faults")).object()["faults"].toObject(), QJsonObject());
    }

    // What the client's acquisition follows: the subscription record names the account's
    // uuid, its plan and the download address with the account's subscription token.
    void subscriptionRecordPointsAtTheDownload_data()
    {
        QTest::addColumn<QString>("dialect");
        QTest::addRow("xboard") << "xboard";
        QTest::addRow("v2board") << "v2board";
    }
    void subscriptionRecordPointsAtTheDownload()
    {
        QFETCH(QString, dialect);
        MockPanel &target = panel(dialect);
        // The token from the sign-in is used once to read the record. The download address carries
        // the account's separate subscription token instead.
        const Headers auth = authorization(signIn(target, kDemoEmail, kDemoPassword));
        const QJsonObject data = get(target.api("user/getSubscribe"), auth).object()["data"].toObject();
        QCOMPARE(data["uuid"].toString(), QStringLiteral("3b1f7c2e-5d4a-4e8b-9c61-0a2f8e7d4b15"));
        QCOMPARE(data["plan"].toObject()["name"].toString(), QStringLiteral("Standard"));
        // The address starts with the base of the running panel, port included, so it can be
        // fetched whatever port this run was given.
        QCOMPARE(data["subscribe_url"].toString(), target.base() + "/api/v1/client/subscribe?token=5f2c8e1a9b7d4c3e");
    }

    // The update check's version endpoint answers only a known subscription token.
    void versionNeedsAKnownToken_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addRow("no token") << "" << 403;
        QTest::addRow("unknown token") << "?token=nobody" << 403;
        QTest::addRow("demo token") << "?token=5f2c8e1a9b7d4c3e" << 200;
        QTest::addRow("second user") << "?token=a81d3f6c0e2b9d47" << 200;
    }
    // No Authorization header is sent: the subscription token in the query is the only credential
    // of this path. A missing token and an unknown one get the same 403.
    void versionNeedsAKnownToken()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QCOMPARE(get(m_v2board->url("/api/v1/client/app/getVersion" + query)).status, status);
    }

    // Held requests must not starve the rest: more of them than a fixed pool would have.
    void hangHoldsOnlyItsPath()
    {
        // A dozen requests are left hanging on one path, and then a sign-in must still be answered
        // within a second.
        MockPanel &target = *m_xboard;
        QCOMPARE(
            send("POST", target.url("/__mock/faults"), R"({"path": "guest/comm/config", "hang": true})").status, 200);

        // Whole requests on their own connections, in the system's hands before the next one.
        const QByteArray request = "GET /api/v1/guest/comm/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // Plain sockets are used because QNetworkAccessManager opens a limited number of
        // connections per host and would queue the rest. The panel would then see fewer held
        // requests, and the sign-in below could wait in the client's own queue.
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 12; ++i) {
            held.push_back(std::make_unique<QTcpSocket>());
            // Connecting is asynchronous. The request written on the next line is buffered by the
            // socket and goes out once the connection stands.
            held.back()->connectToHost(QHostAddress::LocalHost, quint16(target.port()));
            held.back()->write(request);
        }
        // Waits, with the event loop running, until each socket is connected and has nothing left
        // to write. Without this the sign-in could reach the panel before the held requests do.
        QTRY_VERIFY(std::all_of(held.begin(), held.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0;
        }));

        const Answer other
            = send("POST", target.api("passport/auth/login"), json(credentials(kDemoEmail, kDemoPassword)));
        QCOMPARE(other.status, 200);
        QVERIFY(other.elapsedMs < 1000);
        // A further request to the hanging path through the normal helper must run into its own
        // timeout of half a second.
        const Answer timedOut = get(target.api("guest/comm/config"), {}, 500);
        QVERIFY(timedOut.timedOut);
        // Still connected with nothing to read means that the panel neither answered nor closed
        // the request. The abort then drops the connection so that it does not stay open into
        // later tests.
        for (const auto &socket : held) {
            QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
            QCOMPARE(socket->bytesAvailable(), qint64(0));
            socket->abort();
        }
        // The held requests were seen, so a test can tell "never answered" from "never sent".
        QCOMPARE(get(target.url("/__mock/last-request?path=guest/comm/config")).object()["method"].toString(),
            QStringLiteral("GET"));
    }

    // Switches can also be given at the start as path:name=value, with --fault repeated for
    // several paths. A switch that cannot be read must stop the program.
    void faultsFromCommandLine()
    {
        MockPanel target;
        QVERIFY(target.start({QStringLiteral("--dialect"), QStringLiteral("v2board"), QStringLiteral("--fault"),
            QStringLiteral("user/info:status=401"), QStringLiteral("--fault"),
            QStringLiteral("guest/comm/config:delay=300")}));
        // No token is sent, which would normally give 403. The 401 therefore shows that the switch
        // is applied before the panel looks at the session.
        const Answer info = get(target.api("user/info"));
        QCOMPARE(info.status, 401);
        verifyEnvelope(QStringLiteral("v2board"), info, false, QString());
        const Answer config = get(target.api("guest/comm/config"));
        QCOMPARE(config.status, 200);
        QVERIFY(config.elapsedMs >= 300);

        // Started directly and not through the helper, because this process is expected to exit by
        // itself. "slow" has no value and is no known form, so the program must end with code 2
        // before it announces that it listens. Port 0 lets the system choose a free port.
        QProcess bad;
        bad.start(QStringLiteral(CORVANA_BINARY_DIR "/tools/corvana-mock-panel"),
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--fault"),
                QStringLiteral("user/info:slow")});
        // Returns false as well when the program could not be started, so a missing binary fails
        // here and not at the exit code.
        QVERIFY(bad.waitForFinished(5000));
        QCOMPARE(bad.exitCode(), 2);
        QVERIFY(!bad.readAllStandardOutput().contains("listening"));
    }

    // Checks what the panel records about the latest request to a path: method, query, headers,
    // body and parsed fields.
    void lastRequest()
    {
        MockPanel &target = *m_v2board;
        // init() has cleared the records, so a path that has not been asked yet is answered with
        // 404.
        QCOMPARE(get(target.url("/__mock/last-request?path=passport/auth/login")).status, 404);

        const QByteArray body = json(credentials(kDemoEmail, kDemoPassword));
        send("POST", target.url("/api/v1/passport/auth/login?lang=en"), body, "application/json",
            {{"Authorization", "Bearer abc"}, {"User-Agent", "tamsu666/v1.2.3 windows 10.0.19045"}});
        get(target.api("user/info"), authorization("plain-token"));

        // The record can be asked for with or without the API prefix, and reports its path without
        // the prefix both times.
        for (const QString &path :
            {QStringLiteral("passport/auth/login"), QStringLiteral("api/v1/passport/auth/login")}) {
            const QJsonObject seen = get(target.url("/__mock/last-request?path=" + path)).object();
            QCOMPARE(seen["method"].toString(), QStringLiteral("POST"));
            QCOMPARE(seen["path"].toString(), QStringLiteral("passport/auth/login"));
            QCOMPARE(seen["query"].toObject()["lang"].toString(), QStringLiteral("en"));
            // Header names are recorded in lower case, so look them up that way whatever the
            // sender wrote.
            QCOMPARE(seen["headers"].toObject()["authorization"].toString(), QStringLiteral("Bearer abc"));
            QCOMPARE(seen["headers"].toObject()["user-agent"].toString(),
                QStringLiteral("tamsu666/v1.2.3 windows 10.0.19045"));
            QCOMPARE(seen["body"].toString().toUtf8(), body);
            // This panel has no secret, so the decrypted body equals the body that was sent.
            QCOMPARE(seen["decrypted_body"].toString().toUtf8(), body);
            QCOMPARE(seen["fields"].toObject()["email"].toString(), kDemoEmail);
        }
        const QJsonObject info = get(target.url("/__mock/last-request?path=user/info")).object();
        QCOMPARE(info["headers"].toObject()["authorization"].toString(), QStringLiteral("plain-token"));
        QCOMPARE(info["body"].toString(), QString());
    }

    // Each account, billing and support endpoint once per dialect, answered from the seed.
    void accountEndpoints_data();
    // Defined after the class because of the length of its table, but declared here as a private
    // slot so that Qt Test finds and runs it.
    void accountEndpoints();
    // What the payment and support tests of the client drive from outside.
    void controlEndpoints();

    // The seeded accounts behind the faces of the home tab's subscription card.
    void cardStateUsers_data()
    {
        // Each row is an account in another state of its subscription. Expiry is given as a word
        // since the real time moves with the start of the panel, and used traffic is the sum of
        // upload and download in bytes.
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("planId"); // 0: none
        QTest::addColumn<QString>("expiry"); // null, past, hours, days
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<int>("resetDay"); // -1: null
        QTest::addColumn<QString>("planName");
        // The seed holds 4831838208 bytes up and 38654705664 down, which makes the 43486543872
        // here, or 40.5 GiB of a quota of 200 GiB.
        QTest::newRow("active") << kDemoEmail << kDemoPassword << 1 << "days" << Q_INT64_C(43486543872)
                                << Q_INT64_C(214748364800) << 12 << "Standard";
        QTest::newRow("no plan") << "new@corvana.test"
                                 << "new12345" << 0 << "null" << Q_INT64_C(0) << Q_INT64_C(0) << -1 << "";
        QTest::newRow("expired") << "expired@corvana.test"
                                 << "expired12345" << 1 << "past" << Q_INT64_C(75161927680) << Q_INT64_C(214748364800)
                                 << -1 << "Standard";
        // Used traffic equals the quota exactly while the expiry is still days away, so traffic
        // and time have to be judged separately.
        QTest::newRow("traffic used up") << "usedup@corvana.test"
                                         << "usedup12345" << 1 << "days" << Q_INT64_C(214748364800)
                                         << Q_INT64_C(214748364800) << 9 << "Standard";
        QTest::newRow("expiring within a day")
            << "expiring@corvana.test"
            << "expiring12345" << 1 << "hours" << Q_INT64_C(85899345920) << Q_INT64_C(214748364800) << -1 << "Standard";
        // This plan has no expiry and no reset day. The account without a plan has a null expiry
        // too, so the two are told apart by the plan.
        QTest::newRow("one-time plan") << "onetime@corvana.test"
                                       << "onetime12345" << 3 << "null" << Q_INT64_C(18253611008)
                                       << Q_INT64_C(107374182400) << -1 << "Traffic Pack 100 GB";
    }

    // Reads the subscription of one account from the v2board panel and compares it with the row,
    // turning null into the marker values of the table.
    void cardStateUsers()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, planId);
        QFETCH(QString, expiry);
        QFETCH(qint64, used);
        QFETCH(qint64, quota);
        QFETCH(int, resetDay);
        QFETCH(QString, planName);

        const QString token = signIn(*m_v2board, email, password);
        QVERIFY(!token.isEmpty());
        const QJsonObject data
            = get(m_v2board->api("user/getSubscribe"), authorization(token)).object()["data"].toObject();
        // All members have to be present even when their value is null. This check comes first
        // because a missing member would look much like a null one further down.
        for (const char *key : {"plan_id", "token", "expired_at", "u", "d", "transfer_enable", "email", "uuid", "plan",
                 "subscribe_url", "reset_day"})
            QVERIFY2(data.contains(key), key);
        QCOMPARE(data["email"].toString(), email);
        QCOMPARE(data["u"].toInteger() + data["d"].toInteger(), used);
        QCOMPARE(data["transfer_enable"].toInteger(), quota);
        // Null becomes -1, the marker for an account without a reset day.
        QCOMPARE(data["reset_day"].isNull() ? -1 : data["reset_day"].toInt(), resetDay);
        if (planId == 0) {
            QVERIFY(data["plan_id"].isNull());
            QVERIFY(data["plan"].isNull());
        } else {
            QCOMPARE(data["plan_id"].toInt(), planId);
            QCOMPARE(data["plan"].toObject()["name"].toString(), planName);
        }
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QJsonValue expiredAt = data["expired_at"];
        if (expiry == QLatin1String("null")) {
            QVERIFY(expiredAt.isNull());
        } else {
            // Seconds from now until the expiry. Negative is past, less than 86400 is within a
            // day, and the "days" rows ask for more than a week, which leaves room for the running
            // time of the tests.
            const qint64 left = expiredAt.toInteger() - now;
            if (expiry == QLatin1String("past"))
                QVERIFY(left < 0);
            else if (expiry == QLatin1String("hours"))
                QVERIFY(left > 0 && left < 24 * 3600);
            else
                QVERIFY(left > 7 * 86400);
        }
    }

    // Answers are compressed as nginx in front of a panel compresses them: gzip for a client
    // that accepts it, even when it also names brotli, and plain text otherwise.
    void compressesLikeNginx_data()
    {
        QTest::addColumn<QByteArray>("acceptEncoding");
        QTest::addColumn<QByteArray>("contentEncoding");
        QTest::newRow("Qt's list") << QByteArrayLiteral("gzip, deflate, br") << QByteArrayLiteral("gzip");
        QTest::newRow("gzip alone") << QByteArrayLiteral("gzip") << QByteArrayLiteral("gzip");
        QTest::newRow("brotli alone") << QByteArrayLiteral("br") << QByteArray();
        QTest::newRow("none named") << QByteArray() << QByteArray();
    }

    // Speaks HTTP over a bare socket, because QNetworkAccessManager would unpack a compressed
    // answer by itself and so hide what was sent. The request header is left out when the row
    // names no encoding.
    void compressesLikeNginx()
    {
        QFETCH(QByteArray, acceptEncoding);
        QFETCH(QByteArray, contentEncoding);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(m_xboard->port()));
        // "Connection: close" makes the panel close the socket after the answer, and that close is
        // the sign below that the answer is complete.
        QByteArray request = "GET /api/v1/guest/comm/config HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        if (!acceptEncoding.isEmpty())
            request += "Accept-Encoding: " + acceptEncoding + "\r\n";
        socket.write(request + "\r\n");
        QByteArray raw;
        // The macro evaluates this expression again and again. Each time the comma expression
        // first adds the bytes that have arrived and then tests whether the connection has closed.
        QTRY_VERIFY((raw += socket.readAll(), socket.state() == QAbstractSocket::UnconnectedState));
        // Takes over bytes that arrived between the last read and the check of the state.
        raw += socket.readAll();
        // The first empty line separates the headers from the body; more than 0 means that there
        // is at least a status line before it.
        const qsizetype split = raw.indexOf("\r\n\r\n");
        QVERIFY(split > 0);
        const QList<QByteArray> headerLines = raw.left(split).split('\n');
        QCOMPARE(headerLines.first().trimmed(), QByteArrayLiteral("HTTP/1.1 200 OK"));
        QByteArray encoding;
        // Header names are compared in lower case because HTTP ignores their case, while the value
        // is cut from the unchanged line. Splitting at the line feed leaves a carriage return,
        // which trimmed() removes. Without such a header the encoding stays empty, as the
        // uncompressed rows expect.
        for (const QByteArray &line : headerLines) {
            if (line.toLower().startsWith("content-encoding:"))
                encoding = line.mid(line.indexOf(':') + 1).trimmed();
        }
        QCOMPARE(encoding, contentEncoding);
        // Skips the four bytes of the empty line. The rest is used directly as the body, so this
        // works for an answer sent in one piece, not in chunks.
        QByteArray body = raw.mid(split + 4);
        if (contentEncoding == "gzip")
            body = gunzip(body);
        const QJsonObject envelope = QJsonDocument::fromJson(body).object();
        QCOMPARE(envelope.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        QVERIFY(envelope.value(QStringLiteral("data")).isObject());
    }

    // With the prefix "/" the API sits at the root. The paths are therefore written out with
    // url(), and the usual prefix must lead to a 404 in the normal failure envelope.
    void customPrefix()
    {
        MockPanel target;
        QVERIFY(target.start({QStringLiteral("--prefix"), QStringLiteral("/")}));
        QCOMPARE(get(target.url("/guest/comm/config")).status, 200);
        const Answer old = get(target.url("/api/v1/guest/comm/config"));
        QCOMPARE(old.status, 404);
        verifyEnvelope(QStringLiteral("xboard"), old, false, QString());
    }
};

// Each account, billing and support endpoint once per dialect, answered from the seed. A
// row may follow up with a second request to show the state it left; "{data}" in that path
// is replaced by the "data" text of the first answer.
void TestMockPanel::accountEndpoints_data()
{
    // The expect columns hold JSON objects for verifyFields(), with paths as keys. An empty
    // thenPath means that there is no second request, and its status and expectation are then not
    // looked at.
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("expect");
    QTest::addColumn<QString>("thenPath");
    QTest::addColumn<int>("thenStatus");
    QTest::addColumn<QByteArray>("thenExpect");

    const QString demo = kDemoEmail;
    // This account has no open order, so it can place new ones; the demo account has one waiting
    // and is refused.
    const QString fresh = QStringLiteral("new@corvana.test");
    // The trade number of the demo account's unpaid order, the first one in its list.
    const QString pending = QStringLiteral("2026121509120045871");
    for (const QString &dialect : {QStringLiteral("xboard"), QStringLiteral("v2board")}) {
        const bool xb = dialect == QLatin1String("xboard");
        const int refused = xb ? 400 : 500;
        // Returns a reference so that the columns can be streamed straight into the new row.
        const auto row
            = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", qPrintable(dialect), name); };
        // Chooses the half of an expectation that differs between the dialects. The plus binds
        // tighter than the stream operator, so the common text and this part are joined before
        // they become one column.
        const auto pick = [xb](const char *xboard, const char *v2board) { return QByteArray(xb ? xboard : v2board); };

        // The same price appears in two forms: "15.00" under prices/monthly for xboard and 1500,
        // in hundredths, as month_price for v2board. Each dialect must leave out the other's
        // member, and flags are true or false in one and 1 or 0 in the other.
        row("subscription") << dialect << demo << QByteArray("GET") << "user/getSubscribe" << QByteArray() << 200
                            << "{\"data/plan_id\": 1, \"data/token\": \"5f2c8e1a9b7d4c3e\", \"data/u\": 4831838208,"
                               " \"data/d\": 38654705664, \"data/transfer_enable\": 214748364800,"
                               " \"data/email\": \"demo@corvana.test\","
                               " \"data/uuid\": \"3b1f7c2e-5d4a-4e8b-9c61-0a2f8e7d4b15\", \"data/reset_day\": 12,"
                               " \"data/plan/name\": \"Standard\", "
                + pick("\"data/plan/prices/monthly\": \"15.00\", \"data/plan/month_price\": \"<absent>\","
                       " \"data/plan/renew\": true}",
                    "\"data/plan/month_price\": 1500, \"data/plan/prices\": \"<absent>\", \"data/plan/renew\": 1}")
                            << QString() << 0 << QByteArray();
        row("notices") << dialect << demo << QByteArray("GET") << "user/notice/fetch" << QByteArray() << 200
                       << "{\"total\": 4, \"data/#\": 4, \"data/0/id\": 4, \"data/0/tags/0\": \"弹窗\","
                          " \"data/1/id\": 3, \"data/2/title\": \"新节点上线：香港 Hysteria2\","
                          " \"data/2/img_url\": null, "
                + pick("\"data/0/show\": true, \"data/1/show\": false}", "\"data/0/show\": 1, \"data/1/show\": 0}")
                       << QString() << 0 << QByteArray();
        // A period without a price is left out in the xboard form but present as null in the
        // v2board form.
        row("plans") << dialect << demo << QByteArray("GET") << "user/plan/fetch" << QByteArray() << 200
                     << "{\"data/#\": 3, \"data/0/id\": 1, \"data/2/name\": \"Traffic Pack 100 GB\", "
                + pick("\"data/0/prices/monthly\": \"15.00\", \"data/0/prices/reset_traffic\": \"10.00\","
                       " \"data/0/prices/two_yearly\": \"<absent>\", \"data/0/month_price\": \"<absent>\","
                       " \"data/2/prices/onetime\": \"19.99\", \"data/2/renew\": false, \"data/0/sell\": true}",
                    "\"data/0/month_price\": 1500, \"data/0/reset_price\": 1000, \"data/0/two_year_price\": null,"
                    " \"data/2/onetime_price\": 1999, \"data/2/renew\": 0, \"data/0/show\": 1}")
                     << QString() << 0 << QByteArray();
        // The code is sent with a space on each side and must still be found. The answer lists the
        // periods that the coupon is limited to, and null stands for no limit to certain plans.
        row("coupon with a period limit")
            << dialect << demo << QByteArray("POST") << "user/coupon/check"
            << QByteArray(R"({"code": " YEARLY20 ", "plan_id": 1})") << 200
            << QByteArray(R"({"data/type": 2, "data/value": 20, "data/limit_period/0": "year_price",
                              "data/limit_period/1": "two_year_price", "data/limit_plan_ids": null})")
            << QString() << 0 << QByteArray();
        row("coupon for another plan") << dialect << demo << QByteArray("POST") << "user/coupon/check"
                                       << QByteArray(R"({"code": "PREMIUM15", "plan_id": 1})") << refused
                                       << QByteArray(R"({"message": "该订阅无法使用此优惠码"})") << QString() << 0
                                       << QByteArray();
        // Orders use the v2board names and amounts in hundredths in both dialects, including the
        // plan inside them. For the deposit, 10000 paid and 1000 bonus give 11000. The key
        // "bounus" has to stay spelt this way, as the answers use it.
        row("orders") << dialect << demo << QByteArray("GET") << "user/order/fetch" << QByteArray() << 200
                      << QByteArray(R"({"data/#": 5, "data/0/trade_no": "2026121509120045871", "data/0/status": 0,
                                        "data/0/period": "month_price", "data/0/total_amount": 3500,
                                        "data/0/plan/name": "Premium", "data/0/plan/month_price": 3500,
                                        "data/2/status": 2, "data/3/period": "deposit", "data/3/bounus": 1000,
                                        "data/3/get_amount": 11000, "data/4/status": 4,
                                        "data/4/discount_amount": 420})")
                      << QString() << 0 << QByteArray();
        row("deposit order detail") << dialect << demo << QByteArray("GET")
                                    << "user/order/detail?trade_no=2026091510000054321" << QByteArray() << 200
                                    << QByteArray(R"({"data/status": 3, "data/total_amount": 10000, "data/bounus": 1000,
                              "data/get_amount": 11000, "data/plan": null})")
                                    << QString() << 0 << QByteArray();
        // The status is the whole of "data", not a member of an object; 0 is an order that waits
        // for payment.
        row("order status") << dialect << demo << QByteArray("GET") << "user/order/check?trade_no=" + pending
                            << QByteArray() << 200 << QByteArray(R"({"data": 0})") << QString() << 0 << QByteArray();
        // A percentage fee comes as text and a fixed fee as a number in hundredths, or null when
        // there is none.
        row("payment methods") << dialect << demo << QByteArray("GET") << "user/order/getPaymentMethod" << QByteArray()
                               << 200 << QByteArray(R"({"data/#": 3, "data/0/name": "支付宝",
                                                 "data/0/handling_fee_percent": "0.60",
                                                 "data/0/handling_fee_fixed": null, "data/2/id": 3,
                                                 "data/2/handling_fee_fixed": 100,
                                                 "data/2/handling_fee_percent": "2.50",
                                                 "data/0/checkout": "<absent>"})")
                               << QString() << 0 << QByteArray();
        row("order refused while one is pending")
            << dialect << demo << QByteArray("POST") << "user/order/save"
            << QByteArray(R"({"plan_id": 1, "period": "month_price"})") << refused
            << QByteArray(R"({"message": "您有未付款或开通中的订单，请稍后再试或将其取消"})") << QString() << 0
            << QByteArray();
        // The plan costs 1500 and the coupon takes off 500, which leaves the total of 1000. The
        // save answers with just the trade number, so the detail has to be read with the second
        // request.
        row("plan order with coupon") << dialect << fresh << QByteArray("POST") << "user/order/save"
                                      << QByteArray(R"({"plan_id": 1, "period": "month_price",
                                                        "coupon_code": "SAVE5"})")
                                      << 200 << QByteArray(R"({"data/#": "<absent>"})")
                                      << "user/order/detail?trade_no={data}" << 200
                                      << QByteArray(R"({"data/status": 0, "data/total_amount": 1000,
                                                        "data/discount_amount": 500, "data/coupon_id": 2,
                                                        "data/balance_amount": null, "data/type": 1,
                                                        "data/plan/month_price": 1500})");
        row("deposit order") << dialect << fresh << QByteArray("POST") << "user/order/save"
                             << QByteArray(R"({"plan_id": 0, "period": "deposit", "deposit_amount": 10000})") << 200
                             << QByteArray(R"({"data/#": "<absent>"})") << "user/order/detail?trade_no={data}" << 200
                             << QByteArray(R"({"data/period": "deposit", "data/total_amount": 10000,
                                               "data/bounus": 1000, "data/get_amount": 11000})");
        // Type 0 marks a link for a payment app. The second request shows that asking for the link
        // does not pay the order: its status is still 0.
        row("checkout with an application link")
            << dialect << demo << QByteArray("POST") << "user/order/checkout"
            << QByteArray(R"({"trade_no": "2026121509120045871", "method": 2})") << 200
            << QByteArray(R"({"data": "weixin://wxpay/bizpayurl?pr=2026121509120045871", "type": 0})")
            << "user/order/check?trade_no=" + pending << 200 << QByteArray(R"({"data": 0})");
        // Cancelling moves the order from status 0 to 2.
        row("cancel") << dialect << demo << QByteArray("POST") << "user/order/cancel"
                      << QByteArray(R"({"trade_no": "2026121509120045871"})") << 200 << QByteArray(R"({"data": true})")
                      << "user/order/check?trade_no=" + pending << 200 << QByteArray(R"({"data": 2})");
        // The type and value stand next to "data" at the top level. The balance of 12345 grows by
        // 1050 to 13395.
        row("legacy gift card") << dialect << demo << QByteArray("POST") << "user/redeemgiftcard"
                                << QByteArray(R"({"giftcard": "GIFT-BALANCE"})") << 200
                                << QByteArray(R"({"data": true, "type": 1, "value": 1050})") << "user/info" << 200
                                << QByteArray(R"({"data/balance": 13395})");
        row("legacy gift card expired") << dialect << demo << QByteArray("POST") << "user/redeemgiftcard"
                                        << QByteArray(R"({"giftcard": "GIFT-EXPIRED"})") << refused
                                        << QByteArray(R"({"message": "The gift card has expired"})") << QString() << 0
                                        << QByteArray();
        // One card with two rewards: the balance goes from 12345 to 12845 and the quota from
        // 214748364800 to 215822106624 bytes, which is 1 GiB more.
        row("gift card") << dialect << demo << QByteArray("POST") << "user/gift-card/redeem"
                         << QByteArray(R"({"code": "GIFT-BUNDLE"})") << 200
                         << QByteArray(R"({"data/rewards/balance": 500,
                                           "data/rewards/transfer_enable": 1073741824,
                                           "data/template_name": "组合礼包"})")
                         << "user/info" << 200
                         << QByteArray(R"({"data/balance": 12845, "data/transfer_enable": 215822106624})");
        // The second request redeems the same code again, given in the query this time, and must
        // be refused.
        row("gift card used twice") << dialect << demo << QByteArray("POST") << "user/gift-card/redeem"
                                    << QByteArray(R"({"code": "GIFT-PLAN"})") << 200
                                    << QByteArray(R"({"data/rewards/plan_id": 2,
                                                      "data/rewards/plan_validity_days": 30})")
                                    << "user/gift-card/redeem?code=GIFT-PLAN" << refused
                                    << QByteArray(R"({"message": "Gift card has already been used"})");
        row("auto-renewal") << dialect << demo << QByteArray("POST") << "user/update"
                            << QByteArray(R"({"auto_renewal": 1})") << 200 << QByteArray(R"({"data": true})")
                            << "user/info" << 200 << QByteArray(R"({"data/auto_renewal": 1})");
        // A refused value must leave the setting at its seeded 0.
        row("auto-renewal out of range") << dialect << demo << QByteArray("POST") << "user/update"
                                         << QByteArray(R"({"auto_renewal": 2})") << 422
                                         << QByteArray(R"({"message": "参数格式有误"})") << "user/info" << 200
                                         << QByteArray(R"({"data/auto_renewal": 0})");
        // After the change the same token is no longer accepted, so a client has to sign in again.
        row("change password") << dialect << demo << QByteArray("POST") << "user/changePassword"
                               << QByteArray(R"({"old_password": "demo12345", "new_password": "fresh-pass-9"})") << 200
                               << QByteArray(R"({"data": true})") << "user/info" << 403
                               << QByteArray(R"({"message": "未登录或登陆已过期"})");
        // A failed change must not end the session, unlike the successful one above.
        row("change password, wrong old one")
            << dialect << demo << QByteArray("POST") << "user/changePassword"
            << QByteArray(R"({"old_password": "not-it-123", "new_password": "fresh-pass-9"})") << refused
            << QByteArray(R"({"message": "旧密码有误"})") << "user/info" << 200
            << QByteArray(R"({"data/email": "demo@corvana.test"})");
        // The two dialects use opposite numbers for reply_status. A ticket waiting for staff is 0
        // in xboard and 1 in v2board, and an answered one the other way round.
        row("tickets") << dialect << demo << QByteArray("GET") << "user/ticket/fetch" << QByteArray() << 200
                       << "{\"data/#\": 3, \"data/0/id\": 3, \"data/0/subject\": \"续费后流量未重置\","
                          " \"data/2/status\": 1, \"data/0/answered\": \"<absent>\", "
                + pick("\"data/0/reply_status\": 0, \"data/1/reply_status\": 1}",
                    "\"data/0/reply_status\": 1, \"data/1/reply_status\": 0}")
                       << QString() << 0 << QByteArray();
        row("ticket conversation") << dialect << demo << QByteArray("GET") << "user/ticket/fetch?id=2" << QByteArray()
                                   << 200
                                   << QByteArray(
                                          R"({"data/subject": "无法连接香港节点", "data/status": 0, "data/message/#": 2,
                              "data/message/0/is_me": true, "data/message/1/is_me": false,
                              "data/message/1/message": "您好，香港 01 正在维护，预计今晚恢复，请先使用香港 06。"})")
                                   << QString() << 0 << QByteArray();
        // The seed has three tickets, so the new one gets the id 4. Its subject is stored without
        // the spaces around it, and it starts out waiting for staff.
        row("new ticket") << dialect << demo << QByteArray("POST") << "user/ticket/save"
                          << QByteArray(R"({"subject": "  发票  ", "level": 0, "message": "请开发票"})") << 200
                          << QByteArray(R"({"data": true})") << "user/ticket/fetch?id=4" << 200
                          << "{\"data/subject\": \"发票\", \"data/level\": 0, \"data/message/0/is_me\": true, "
                + pick("\"data/reply_status\": 0}", "\"data/reply_status\": 1}");
        // The reply becomes the third message and puts the ticket, which staff had answered, back
        // to waiting.
        row("reply") << dialect << demo << QByteArray("POST") << "user/ticket/reply"
                     << QByteArray(R"({"id": 2, "message": "好的，谢谢"})") << 200 << QByteArray(R"({"data": true})")
                     << "user/ticket/fetch?id=2" << 200
                     << "{\"data/message/#\": 3, \"data/message/2/message\": \"好的，谢谢\", "
                + pick("\"data/reply_status\": 0}", "\"data/reply_status\": 1}");
        row("reply on a closed ticket") << dialect << demo << QByteArray("POST") << "user/ticket/reply"
                                        << QByteArray(R"({"id": 1, "message": "还在吗"})") << refused
                                        << QByteArray(R"({"message": "工单已关闭，无法回复"})") << QString() << 0
                                        << QByteArray();
        row("close") << dialect << demo << QByteArray("POST") << "user/ticket/close" << QByteArray(R"({"id": 3})")
                     << 200 << QByteArray(R"({"data": true})") << "user/ticket/fetch?id=3" << 200
                     << QByteArray(R"({"data/status": 1})");
    }
}

// Signs in as the account of the row, sends the request and checks its fields, then sends the
// follow-up with the same session if the row has one. Using the same session matters for the
// password rows, which check whether it is still valid.
void TestMockPanel::accountEndpoints()
{
    QFETCH(QString, dialect);
    QFETCH(QString, email);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, expect);
    QFETCH(QString, thenPath);
    QFETCH(int, thenStatus);
    QFETCH(QByteArray, thenExpect);

    MockPanel &target = panel(dialect);
    // The table uses two accounts, so the address is enough to choose the password.
    const QString password = email == kDemoEmail ? kDemoPassword : QStringLiteral("new12345");
    const Headers auth = authorization(signIn(target, email, password));
    const Answer answer = send(method, target.api(path), body, "application/json", auth);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.contentType, QByteArray("application/json"));
    verifyFields(answer.body, expect);
    // verifyFields() looks at the named paths alone, so the status member that sets the dialects
    // apart is checked here for each row.
    if (dialect == QLatin1String("xboard"))
        QCOMPARE(
            answer.object()["status"].toString(), status == 200 ? QStringLiteral("success") : QStringLiteral("fail"));
    else if (status == 200)
        QVERIFY(!answer.object().contains("status"));
    if (thenPath.isEmpty())
        return;

    // Empty when "data" is not a text; that does no harm unless the follow-up path has the
    // placeholder.
    const QString data = answer.object()["data"].toString();
    // An order must answer with a trade number of 19 digits. Checking it here shows a bad one
    // directly instead of as a failed follow-up.
    if (thenPath.contains(QLatin1String("{data}")))
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{19}$")).match(data).hasMatch(), qPrintable(data));
    // The replacement works in place, so it is done on a copy; the fetched row value is const.
    const QString follow = QString(thenPath).replace(QLatin1String("{data}"), data);
    // Redeeming a card is the one follow-up that needs a POST; the others just read state.
    const bool post = follow.startsWith(QLatin1String("user/gift-card/redeem"));
    const Answer then
        = post ? send("POST", target.api(follow), "{}", "application/json", auth) : get(target.api(follow), auth);
    QCOMPARE(then.status, thenStatus);
    verifyFields(then.body, thenExpect);
}

// What the payment and support tests of the client drive from outside: a provider marking an
// order paid, the browser page a checkout link opens, staff answering, notice images.
void TestMockPanel::controlEndpoints()
{
    // Works through one story on the xboard panel in which each step depends on the one before:
    // place an order, open its payment page, pay it, then make a deposit, answer a ticket and load
    // a notice image.
    MockPanel &target = *m_xboard;
    const Headers auth = authorization(signIn(target, QStringLiteral("new@corvana.test"), QStringLiteral("new12345")));
    // Gives the trade number of the new order, or an empty text when it was refused.
    const auto save = [&](const QByteArray &body) {
        return send("POST", target.api("user/order/save"), body, "application/json", auth).object()["data"].toString();
    };
    // Taken before the payment, as the reference for the expiry of the plan further down.
    const qint64 now = QDateTime::currentSecsSinceEpoch();

    const QString trade = save(R"({"plan_id": 1, "period": "month_price"})");
    QVERIFY(!trade.isEmpty());
    // Method 3 answers with type 1 and an address to open in a browser, unlike the application
    // link of type 0.
    const Answer checkout = send("POST", target.api("user/order/checkout"), json({{"trade_no", trade}, {"method", 3}}),
        "application/json", auth);
    QCOMPARE(checkout.object()["type"].toInt(), 1);
    QCOMPARE(checkout.object()["data"].toString(), target.base() + "/__mock/pay/" + trade);
    const Answer page = get(QUrl(checkout.object()["data"].toString()));
    QCOMPARE(page.status, 200);
    QVERIFY(page.contentType.startsWith("text/html"));
    // 15.00 plus 1.00 plus 2.5 % of 15.00, which is 0.375, makes 16.375 and is shown rounded to
    // 16.38.
    QVERIFY(page.body.contains("16.38")); // ¥15 plus the fee of the method, ¥1 + 2.5 %
    // Opening the payment page must leave the order unpaid.
    QCOMPARE(get(target.api("user/order/check?trade_no=" + trade), auth).object()["data"].toInt(-1), 0);

    // Plays the part of the payment provider and needs no session. The order goes to status 3, and
    // the account gets the plan with its quota.
    const Answer paid = send("POST", target.url("/__mock/orders/" + trade + "/pay"));
    QCOMPARE(paid.status, 200);
    QCOMPARE(paid.object()["order"].toObject()["status"].toInt(), 3);
    QCOMPARE(get(target.api("user/order/check?trade_no=" + trade), auth).object()["data"].toInt(-1), 3);
    const QJsonObject subscription = get(target.api("user/getSubscribe"), auth).object()["data"].toObject();
    QCOMPARE(subscription["plan_id"].toInt(), 1);
    QCOMPARE(subscription["transfer_enable"].toInteger(), 214748364800);
    // The month is counted as 30 days, 2592000 seconds. A minute of tolerance covers the time
    // between reading the clock and the payment.
    QVERIFY(qAbs(subscription["expired_at"].toInteger() - (now + 30 * 86400)) < 60);
    // An order can be paid once: a second payment is a conflict, and an unknown number is not
    // found.
    QCOMPARE(send("POST", target.url("/__mock/orders/" + trade + "/pay")).status, 409);
    QCOMPARE(send("POST", target.url("/__mock/orders/0000/pay")).status, 404);

    // A deposit paid through the browser page credits the bonus too.
    const QString deposit = save(R"({"plan_id": 0, "period": "deposit", "deposit_amount": 50000})");
    QVERIFY(!deposit.isEmpty());
    // Submitting the browser page is the second way to pay and sends a form, not JSON.
    QCOMPARE(send("POST", target.url("/__mock/pay/" + deposit), "", "application/x-www-form-urlencoded").status, 200);
    // The account started at 0, so 58000 is the deposit of 50000 plus a bonus of 8000. The plan
    // order did not touch the balance.
    QCOMPARE(get(target.api("user/info"), auth).object()["data"].toObject()["balance"].toInt(), 58000);

    // Staff answers the demo account's waiting ticket.
    const Headers demo = authorization(signIn(target, kDemoEmail, kDemoPassword));
    const Answer staff = send("POST", target.url("/__mock/tickets/3/reply"), R"({"message": "已为您重置流量"})");
    QCOMPARE(staff.status, 200);
    // After the answer from staff the ticket has two messages, the new one is not marked as the
    // user's own, and reply_status says answered.
    verifyFields(get(target.api("user/ticket/fetch?id=3"), demo).body,
        R"({"data/reply_status": 1, "data/message/#": 2, "data/message/1/is_me": false,
            "data/message/1/message": "已为您重置流量"})");
    QCOMPARE(send("POST", target.url("/__mock/tickets/99/reply"), "{}").status, 404);

    const QString image
        = get(target.api("user/notice/fetch"), demo).object()["data"].toArray().at(0).toObject()["img_url"].toString();
    // The image address is built from the base of this panel, so the picture loads from the same
    // process.
    QCOMPARE(image, target.base() + "/__mock/img/notice2.png");
    const Answer png = get(QUrl(image));
    QCOMPARE(png.status, 200);
    QCOMPARE(png.contentType, QByteArray("image/png"));
    // The body has to begin with the eight-byte PNG signature, so a text or error page under the
    // image label would fail.
    QVERIFY(png.body.startsWith("\x89PNG\r\n\x1a\n"));
    QCOMPARE(get(target.url("/__mock/img/nothing.png")).status, 404);
}

// Creates an application without a user interface. That is enough for the event loop, sockets and
// processes used here, and the tests run without a display.
QTEST_GUILESS_MAIN(TestMockPanel)
#include "tst_mock_panel.moc"
