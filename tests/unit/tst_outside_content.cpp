// What the client does with addresses and markup from outside (the panel, the update
// document, the chat page): which addresses reach the browser, which navigations the chat view
// follows, how panel markup is rebuilt before it is drawn, and the LAN inbound's account.

#include "base/app_logger.h"
#include "base/preferences.h"
#include "models/rich_content.h"
#include "services/crisp_helper.h"
#include "services/external_address.h"
#include "services/keychain_access.h"
#include "services/lan_credentials.h"
#include "support/local_http_server.h"
#include "support/scripted_keychain.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace corvana;
using Navigation = CrispHelper::Navigation;
using corvana::test::ScriptedKeychain;

namespace {

// Joins the messages in the process-wide log buffer. Entries from earlier tests stay in it, so
// callers clear the buffer before the action they want to inspect.
QString logText()
{
    QString text;
    for (const LogEntry &entry : LogBuffer::instance().entries())
        text += entry.message + QLatin1Char('\n');
    return text;
}

} // namespace

// Most groups are tables: a slot ending in _data supplies named rows, and the slot of the same
// name runs once per row. The address opener and the log buffer are global, so tests that use them
// set them up and put the opener back themselves.
class TestOutsideContent : public QObject
{
    Q_OBJECT

private slots:
    // ---- Addresses handed to the browser -----------------------------------------------

    void webAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://panel.example.com/#/login?token=abc" << true;
        QTest::newRow("http with port") << "http://203.0.113.7:8080/" << true;
        // Blanks around the address are trimmed and the scheme is compared without regard to case.
        QTest::newRow("upper-case scheme, blanks") << "  HTTPS://www.example.com/  " << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // This address has a host, as a web address does, yet the scheme alone rules it out.
        QTest::newRow("file on a share") << "file://server/share/x.exe" << false;
        QTest::newRow("smb") << "smb://10.0.0.5/share/run.lnk" << false;
        QTest::newRow("ms-msdt") << "ms-msdt:/id PCWDiagnostic /skip force" << false;
        QTest::newRow("search-ms") << "search-ms:query=x&crumb=location:\\\\evil\\s" << false;
        QTest::newRow("javascript") << "javascript:alert(document.cookie)" << false;
        QTest::newRow("data") << "data:text/html;base64,PHNjcmlwdD4=" << false;
        QTest::newRow("payment app") << "alipays://platformapi/startapp?x=1" << false;
        // The scheme is right but the host is empty, so checking the scheme is not enough.
        QTest::newRow("http without host") << "http:///etc/passwd" << false;
        QTest::newRow("relative") << "/user/login" << false;
        // The drive letter before the colon can be read as a URL scheme, so this is not simply a
        // relative path.
        QTest::newRow("windows path") << "C:\\Windows\\System32\\calc.exe" << false;
        QTest::newRow("empty") << "" << false;
    }
    void webAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        QList<QUrl> seen;
        // Stands in for the browser and records what reaches it. It returns true, so a false
        // result from openWebAddress() means that the address was refused.
        setExternalAddressOpener([&seen](const QUrl &url) {
            seen << url;
            return true;
        });
        LogBuffer::instance().clear();
        QCOMPARE(openWebAddress(address, corvana::LogTag(u"[Test] ")), opened);
        // The lambda holds a reference to the local list, so it has to be removed before the list
        // goes out of scope.
        setExternalAddressOpener({});
        // The plain check must agree with what opening really did, since callers may use either.
        QCOMPARE(isWebAddress(address), opened);
        QCOMPARE(seen.size(), opened ? 1 : 0);
        // The opener receives the trimmed address. An empty address is refused too, but the log
        // message is not required for it.
        if (opened)
            QCOMPARE(seen.first(), QUrl(address.trimmed()));
        else if (!address.isEmpty())
            QVERIFY2(logText().contains(QLatin1String("[Test] refused to open an address with scheme")),
                qPrintable(logText()));
    }

    // The refusal names the scheme only: the rest of a panel's address may hold a login token.
    void refusalLogsNoSecret()
    {
        // This opener would accept anything, so both refusals must come from the check in front of
        // it.
        setExternalAddressOpener([](const QUrl &) { return true; });
        LogBuffer::instance().clear();
        QVERIFY(!openWebAddress(QStringLiteral("file:///home/u/.ssh/id_rsa?token=S3CR3T")));
        // The line break tests that text from an address can't start a line of its own in the log.
        QVERIFY(!openWebAddress(QStringLiteral("ms-msdt:/id\nforged line token=S3CR3T")));
        setExternalAddressOpener({});
        const QString log = logText();
        // The scheme must still be named, so that a refusal can be traced without the path or the
        // query.
        QVERIFY(log.contains(QLatin1String("scheme \"file\"")));
        QVERIFY(log.contains(QLatin1String("scheme \"ms-msdt\"")));
        QVERIFY(!log.contains(QLatin1String("S3CR3T")));
        QVERIFY(!log.contains(QLatin1String("id_rsa")));
        QVERIFY(!log.contains(QLatin1String("forged")));
    }

    // ---- The chat's web view -----------------------------------------------------------------

    void chatNavigation_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<int>("expected");
        // The outcomes travel as int because the table column is an int.
        const int follow = int(Navigation::Follow), browser = int(Navigation::OpenInBrowser),
                  refuse = int(Navigation::Refuse);
        QTest::newRow("the chat page") << "https://go.crisp.chat/chat/embed/?website_id=1" << true << follow;
        // Host names ignore case and 443 is the default port of https, so this is the same origin
        // as the chat page.
        QTest::newRow("same origin, other path") << "https://GO.crisp.chat:443/chat/other" << true << follow;
        QTest::newRow("blank page") << "about:blank" << true << follow;
        QTest::newRow("other host") << "https://evil.example.com/login" << true << browser;
        // A change of scheme makes it another origin, but it is still a web address, so it goes to
        // the browser and is not refused.
        QTest::newRow("same host over http") << "http://go.crisp.chat/chat/embed/" << true << browser;
        QTest::newRow("same host, other port") << "https://go.crisp.chat:8443/" << true << browser;
        // Origins are compared by the whole host. A match on the ending would wrongly keep this
        // one inside the view.
        QTest::newRow("subdomain") << "https://x.go.crisp.chat/" << true << browser;
        QTest::newRow("file") << "file:///etc/passwd" << true << refuse;
        QTest::newRow("javascript") << "javascript:alert(1)" << true << refuse;
        // In the main frame a data page could show content of its own in place of the chat. The
        // same scheme is followed inside a frame further down.
        QTest::newRow("data page") << "data:text/html,<h1>Sign in</h1>" << true << refuse;
        QTest::newRow("custom scheme") << "ms-msdt:/id PCWDiagnostic" << true << refuse;
        // Frames may load other sites, since an embedded page can be built from them. Sending
        // these to the browser would open a window for each frame.
        QTest::newRow("frame, other site") << "https://client.crisp.chat/frame" << false << follow;
        QTest::newRow("frame, blank") << "about:blank" << false << follow;
        QTest::newRow("frame, data") << "data:text/html,x" << false << follow;
        // The looser rule for frames does not extend to local files or custom schemes.
        QTest::newRow("frame, file") << "file:///etc/passwd" << false << refuse;
        QTest::newRow("frame, custom scheme") << "smb://10.0.0.5/x" << false << refuse;
    }
    void chatNavigation()
    {
        QFETCH(QString, target);
        QFETCH(bool, mainFrame);
        QFETCH(int, expected);
        // The query differs from the one in the first row, which shows that only the origin
        // counts.
        const QUrl chat(QStringLiteral("https://go.crisp.chat/chat/embed/?website_id=1&locale=zh"));
        QCOMPARE(int(CrispHelper::navigation(chat, QUrl(target), mainFrame)), expected);
    }

    void chatNewWindows_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("expected");
        QTest::newRow("https") << "https://docs.example.com/help" << int(Navigation::OpenInBrowser);
        QTest::newRow("http") << "http://example.net/" << int(Navigation::OpenInBrowser);
        QTest::newRow("file") << "file:///C:/Windows/System32/calc.exe" << int(Navigation::Refuse);
        QTest::newRow("smb") << "smb://host/share" << int(Navigation::Refuse);
        QTest::newRow("javascript") << "javascript:void(0)" << int(Navigation::Refuse);
        // The address inside the blob is on the chat's origin, but the scheme is blob, which the
        // browser can't be handed.
        QTest::newRow("blob") << "blob:https://go.crisp.chat/1234" << int(Navigation::Refuse);
    }
    void chatNewWindows()
    {
        QFETCH(QString, target);
        QFETCH(int, expected);
        // Unlike navigation(), this takes no chat address, so the decision rests on the target
        // alone.
        QCOMPARE(int(CrispHelper::newWindow(QUrl(target))), expected);
    }

    // ---- Markup from the panel ---------------------------------------------------------------

    void remoteAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("public name") << "https://cdn.example.com/a.png" << true;
        // This address and the IPv6 one below are from ranges reserved for documentation. They
        // count as public here.
        QTest::newRow("public address") << "http://203.0.113.10/a.png" << true;
        QTest::newRow("public IPv6") << "https://[2001:db8::1]/a.png" << true;
        QTest::newRow("loopback") << "http://127.0.0.1:8080/x" << false;
        QTest::newRow("loopback, other") << "http://127.9.9.9/x" << false;
        // An IPv4 address may be written as one number: 127 × 16777216 + 1 = 2130706433, which is
        // 127.0.0.1.
        QTest::newRow("loopback as a number") << "http://2130706433/x" << false;
        QTest::newRow("loopback in hex") << "http://0x7f.1/x" << false;
        QTest::newRow("router") << "http://192.168.1.1/cgi-bin/reboot" << false;
        QTest::newRow("private 10") << "http://10.1.2.3/x" << false;
        QTest::newRow("private 172") << "http://172.20.0.1/x" << false;
        QTest::newRow("metadata") << "http://169.254.169.254/latest/meta-data/" << false;
        QTest::newRow("carrier NAT") << "http://100.100.100.200/x" << false;
        QTest::newRow("unspecified") << "http://0.0.0.0:631/x" << false;
        QTest::newRow("IPv6 loopback") << "http://[::1]/x" << false;
        // An IPv4 address wrapped in IPv6 must be unwrapped first, or it would pass as an ordinary
        // IPv6 address.
        QTest::newRow("IPv6 mapped loopback") << "http://[::ffff:127.0.0.1]/x" << false;
        QTest::newRow("IPv6 unique local") << "http://[fd00::1]/x" << false;
        QTest::newRow("IPv6 link-local") << "http://[fe80::1]/x" << false;
        QTest::newRow("localhost") << "http://localhost:3000/x" << false;
        // A trailing dot only marks the name as complete, so it has to be ignored along with the
        // case.
        QTest::newRow("localhost, trailing dot") << "http://LOCALHOST./x" << false;
        QTest::newRow("under localhost") << "http://app.localhost/x" << false;
        QTest::newRow("mDNS") << "http://printer.local/x" << false;
        QTest::newRow("home network") << "http://nas.home.arpa/x" << false;
        // A name without a dot is usually completed by the local network's search domain, so it
        // points inside that network.
        QTest::newRow("single label") << "http://intranet/x" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=" << false;
        // The host is public here, so the scheme is the reason for the refusal.
        QTest::newRow("ftp") << "ftp://ftp.example.com/a.png" << false;
    }
    void remoteAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(RichContent::isAllowedRemoteUrl(QUrl(url)), allowed);
    }

    void safeMarkup_data()
    {
        // Results are compared as exact text, so the table also fixes the output form: lower-case
        // tag names and attribute values in double quotes.
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("safe");
        // clang-format off
        QTest::newRow("formatting stays") << "<p align=center>Fast <b>and</b> <font color=#f00>red</font></p>"
            << "<p align=\"center\">Fast <b>and</b> <font color=\"#f00\">red</font></p>";
        // The width is cut from 5000 to 1200, the height of 20 is within bounds and stays, and the
        // event handler is dropped.
        QTest::newRow("allowed picture, size capped") << "<img src='https://cdn.example.com/a.png' width=5000 height=20 onerror=x>"
            << "<img src=\"https://cdn.example.com/a.png\" width=\"1200\" height=\"20\">";
        QTest::newRow("loopback picture") << "a<img src=\"http://127.0.0.1:8080/x\">b" << "ab";
        // A slash can separate the tag name from its attributes, and tag names ignore case. A
        // parser that expects a space would miss this picture.
        QTest::newRow("router picture, upper case, slash") << "a<IMG/SRC=http://192.168.1.1/reboot>b" << "ab";
        // The reference &#104; is the letter h, so the value must be decoded before the address is
        // judged.
        QTest::newRow("picture behind references") << "<img src=\"&#104;ttp://127.0.0.1/x\">" << "";
        QTest::newRow("picture without src") << "<img alt=x>" << "";
        // HTML keeps the first of two equal attributes. The check and the output must use that
        // same one.
        QTest::newRow("second src ignored") << "<img src=https://cdn.example.com/a.png src=http://10.0.0.1/>"
            << "<img src=\"https://cdn.example.com/a.png\">";
        // The reference is decoded for the check and escaped once on output. Escaping the raw
        // value again would give &amp;amp; and break the link.
        QTest::newRow("web link") << "<a href=\"https://example.com/a?b=1&amp;c=2\">x</a>"
            << "<a href=\"https://example.com/a?b=1&amp;c=2\">x</a>";
        // Only the href goes. The element and its text stay, so the reader loses no words.
        QTest::newRow("script link") << "<a href=\"javascript:alert(1)\">x</a>" << "<a>x</a>";
        QTest::newRow("file link") << "<a href=file:///etc/passwd>x</a>" << "<a>x</a>";
        QTest::newRow("background attribute") << "<table background=\"http://10.0.0.1/b.png\"><tr><td>x</td></tr></table>"
            << "<table><tr><td>x</td></tr></table>";
        // One url() in the value removes the whole style attribute, not just that declaration.
        QTest::newRow("style with url") << "<p style=\"background-image:url(http://10.0.0.1/b)\">x</p>" << "<p>x</p>";
        // In CSS, \61 is the letter a and \72 is the letter r, so the value reads "background:
        // url(x)". A plain search for "url(" would not find it.
        QTest::newRow("style escape") << "<p style=\"b\\61 ckground: u\\72l(x)\">x</p>" << "<p>x</p>";
        QTest::newRow("plain style") << "<span style=\"color:#333;font-weight:bold\">x</span>"
            << "<span style=\"color:#333;font-weight:bold\">x</span>";
        // For style and script elements the content goes with the tags, otherwise rules or code
        // would appear as text.
        QTest::newRow("style sheet") << "<style>@import url(http://127.0.0.1/s.css);</style><p>x</p>" << "<p>x</p>";
        QTest::newRow("script") << "<script>fetch('http://127.0.0.1')</script>ok" << "ok";
        QTest::newRow("link element") << "<link rel=stylesheet href=http://127.0.0.1/s.css>ok" << "ok";
        QTest::newRow("comment") << "a<!-- <img src=http://127.0.0.1/x> -->b" << "ab";
        // The body tag is unwrapped: its attributes go with it while the text inside is kept.
        QTest::newRow("body background") << "<body background=http://127.0.0.1/x>t</body>" << "t";
        // A less-than sign followed by a blank opens no tag, so it is escaped and the markup after
        // it is still read.
        QTest::newRow("stray less-than") << "1 < 2 <b>x</b>" << "1 &lt; 2 <b>x</b>";
        // The tag never closes, so it is turned into text. Left raw, it could join up with
        // whatever markup follows it.
        QTest::newRow("unclosed tag") << "x <img src=\"http://127.0.0.1/" << "x &lt;img src=\"http://127.0.0.1/";
        // The > inside the single quotes does not end the tag. On output the quotes change to
        // double ones, so the inner quote and brackets are escaped and can't turn into a picture.
        QTest::newRow("quote in a value") << "<font face='a\"><img src=http://127.0.0.1/x>'>t</font>"
            << "<font face=\"a&quot;&gt;&lt;img src=http://127.0.0.1/x&gt;\">t</font>";
        // clang-format on
    }
    void safeMarkup()
    {
        QFETCH(QString, html);
        QFETCH(QString, safe);
        QCOMPARE(RichContent::safeHtml(html), safe);
    }

    // What RichContent hands the renderer for a description or notice is the rebuilt markup.
    void htmlContentIsRebuilt()
    {
        const RichContent content
            = RichContent::parse(QStringLiteral("<p>Plan</p><img src=\"http://192.168.0.1/logo.png\">"));
        // The kind is worked out from the text itself, since no type is passed in. The picture
        // then disappears because its host is a private address.
        QCOMPARE(content.kind, RichContent::Kind::Html);
        QCOMPARE(content.text, QStringLiteral("<p>Plan</p>"));
    }

    // ---- The LAN inbound's account -----------------------------------------------------------

    void newAccounts()
    {
        const InboundUser a = LanCredentialStore::generate();
        const InboundUser b = LanCredentialStore::generate();
        static const QRegularExpression user(QStringLiteral("^lan-[A-Za-z0-9]{8}$"));
        static const QRegularExpression password(QStringLiteral("^[A-Za-z0-9]{24}$"));
        QVERIFY2(user.match(a.username).hasMatch(), qPrintable(a.username));
        // No message is attached here, unlike for the user name, so a failure doesn't print the
        // password.
        QVERIFY(password.match(a.password).hasMatch());
        // QCOMPARE would print both values on a failure, and these are passwords.
        QVERIFY(a.password != b.password);
        QVERIFY(a.username != b.username);
        // The core reads HTTP credentials with the URL-safe alphabet: no '+' or '/' may appear.
        const QByteArray basic = (a.username + QLatin1Char(':') + a.password).toUtf8().toBase64();
        // Base64 yields '+' or '/' for plain ASCII only where the third byte of a group is '>',
        // '?', '~' or DEL. Letters, digits, '-' and ':' include none of these, so it holds for any
        // account of this form.
        QVERIFY(!basic.contains('+') && !basic.contains('/'));
        QCOMPARE(LanCredentialStore::fromText(LanCredentialStore::toText(a)), std::optional<InboundUser>(a));
        // An account without a password is rejected as a whole instead of being returned half
        // filled.
        QCOMPARE(LanCredentialStore::fromText(QStringLiteral("{\"username\":\"x\"}")), std::nullopt);
    }

    // Where the account lives: the keychain; the preference file (owner-only) only without
    // any keychain service; memory for the run when a keychain refuses.
    void accountStorage_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("inKeychain");
        QTest::addColumn<bool>("inFile");
        QTest::addColumn<bool>("sameNextRun");
        QTest::newRow("keychain works") << "works" << true << false << true;
        QTest::newRow("no keychain service") << "none" << false << true << true;
        // A locked keychain must not make the password fall back to the file, so the account is
        // lost at the end of the run.
        QTest::newRow("keychain locked") << "locked" << false << false << false;
    }
    void accountStorage()
    {
        QFETCH(QString, mode);
        QFETCH(bool, inKeychain);
        QFETCH(bool, inFile);
        QFETCH(bool, sameNextRun);
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("prefs.ini")));
        // Shared with both stores, so its entry outlives the first one as a real keychain would,
        // and the test can inspect it directly.
        auto keychain = std::make_shared<ScriptedKeychain>();
        keychain->mode = mode;

        LanCredentialStore first(prefs, keychain);
        const InboundUser account = test::await(first.account());
        // An account is delivered in all three modes, even when it can't be stored anywhere.
        QVERIFY(!account.password.isEmpty());
        // Asked again in the same run: the same account, from memory.
        QCOMPARE(test::await(first.account()), account);
        // Still one read after two calls, which shows that the second answer came from memory,
        // also when the first read found no usable keychain.
        QCOMPARE(keychain->reads, 1);

        QCOMPARE(keychain->entry.has_value(), inKeychain);
        if (inKeychain)
            QCOMPARE(LanCredentialStore::fromText(*keychain->entry), std::optional<InboundUser>(account));
        const QString fileText = prefs.settings().value(QStringLiteral("lan_proxy_account")).toString();
        QCOMPARE(!fileText.isEmpty(), inFile);
        if (inFile) {
            QCOMPARE(LanCredentialStore::fromText(fileText), std::optional<InboundUser>(account));
            // The mask leaves just the read bits for group and others, and both must be off
            // because the file holds the password.
            QCOMPARE(QFile::permissions(prefs.filePath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                QFileDevice::Permissions());
        } else {
            QVERIFY(!fileText.contains(account.password));
        }

        // A new store shares no memory with the first, so an equal account must have come from the
        // keychain or the file. In the locked mode a different one is generated.
        LanCredentialStore nextRun(prefs, keychain);
        QCOMPARE(test::await(nextRun.account()) == account, sameNextRun);
    }

    // A run without a keychain kept the account in the file; once a keychain works it moves in.
    void fileAccountMovesIntoTheKeychain()
    {
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("prefs.ini")));
        auto keychain = std::make_shared<ScriptedKeychain>();
        keychain->mode = QStringLiteral("none");
        // The store is a temporary that ends with this statement, so the file is the only place
        // the account survives.
        const InboundUser account = test::await(LanCredentialStore(prefs, keychain).account());
        keychain->mode = QStringLiteral("works");
        // The keychain is still empty now, so returning the same account requires a look into the
        // file before generating a new one.
        QCOMPARE(test::await(LanCredentialStore(prefs, keychain).account()), account);
        QCOMPARE(
            LanCredentialStore::fromText(keychain->entry.value_or(QString())), std::optional<InboundUser>(account));
        // The copy in the file has to go after the move, or the password would remain in plain
        // text there.
        QVERIFY(!prefs.settings().contains(QStringLiteral("lan_proxy_account")));
    }
};

QTEST_GUILESS_MAIN(TestOutsideContent)
#include "tst_outside_content.moc"
