#include "base/app_logger.h"
#include "base/preferences.h"
#include "platform/core_channel.h"
#include "services/localization.h"
#include "services/singbox/singbox_binary.h"
#include "support/file_size_limit.h"
#include "support/local_http_server.h"
#include "support/localized_prefs.h"
#include "support/process_teardown.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace corvana;
using corvana::test::await;
using corvana::test::LocalHttpServer;

namespace {

// The native side of an installation: records what it was asked to accept.
class InstallRecorder : public CoreChannel
{
public:
    // Paths in the order they were handed over. An empty list proves that an import stopped before
    // it reached the native step.
    QStringList installed;
    // The answer given to installBinary; a test sets it to false before the import to play a
    // refusal.
    bool accept = true;

    // The path is recorded before the answer is given, so a refused request shows up in the list
    // as well.
    QCoro::Task<bool> installBinary(QString path) override
    {
        installed << path;
        co_return accept;
    }
    // These overrides contain no co_await or co_return, so they are plain functions and throw at
    // the call itself, not when the task is awaited. An import that began to start or stop the
    // core would fail its test at once.
    QCoro::Task<bool> start(QString, QString, bool) override { throw std::logic_error("start is not used here"); }
    QCoro::Task<> stop() override { throw std::logic_error("stop is not used here"); }
    QCoro::Task<std::optional<bool>> isRunning() override { throw std::logic_error("isRunning is not used here"); }
    QCoro::Task<QList<InstalledApp>> getInstalledApps() override
    {
        throw std::logic_error("getInstalledApps is not used here");
    }
};

// Creates missing parent folders and replaces earlier content. A failed QVERIFY marks the test as
// failed but returns only from this helper, so the calling test carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that is missing or cannot be opened reads as empty, so comparing with non-empty content
// also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The buffered events from their component tag on (the console's level mark before it
// dropped), each led by its level letter: "I [SingboxBinary] …".
QStringList logLines()
{
    QStringList lines;
    for (const LogEntry &entry : LogBuffer::instance().entries()) {
        // indexOf gives -1 for a message without a tag; qMax turns that into 0 and the whole
        // message is kept. With the tag at index 2, the first two characters are dropped and the
        // level letter and a space take their place.
        const qsizetype tag = entry.message.indexOf(u'[');
        lines << QString(LogBuffer::levelLetter(entry.level)) + u' ' + entry.message.mid(qMax(tag, 0));
    }
    return lines;
}

// The prefix takes in the level letter and the tag, so "I [SingboxBinary] " leaves out warnings,
// debug lines and the messages of other components. The order of logging is kept, which lets tests
// compare whole lists.
QStringList logLinesStartingWith(const QString &prefix)
{
    QStringList out;
    for (const QString &line : logLines()) {
        if (line.startsWith(prefix))
            out << line;
    }
    return out;
}

// One temporary layout: the support directory, the asset bundle, the working directory
// and the executable's directory.
struct Layout
{
    // Must stay the first member: the paths below are initialised from it in declaration order.
    // The directory tree is removed when the Layout goes out of scope.
    QTemporaryDir root;
    // Two levels deep and not created here, so the code under test has to make the parent folder
    // too.
    QString base = root.filePath(QStringLiteral("support/nested"));
    QString bundle = root.filePath(QStringLiteral("bundle"));
    QString cwd = root.filePath(QStringLiteral("cwd"));
    // Sits one level below prefix so that prefix/share and prefix/Resources can be its neighbours,
    // as the candidate test needs.
    QString exeDir = root.filePath(QStringLiteral("prefix/bin"));

    // Builds a fresh value on each call, so a test can change its own copy, such as the digest or
    // the rule-set sources, without touching the Layout.
    SingboxBinaryOptions options() const
    {
        SingboxBinaryOptions o;
        o.baseDir = base;
        // The bundle root is passed with its closing slash, unlike the other directories.
        o.bundleRoot = bundle + u'/';
        o.workingDir = cwd;
        o.applicationDir = exeDir;
        // These tests ship cores of their own making, whose digest no build records.
        o.coreSha256 = QString();
        return o;
    }
    QString bundled(const QString &name) const { return bundle + QStringLiteral("/assets/singbox/") + name; }
    QString installed(const QString &name) const { return base + u'/' + name; }
};

// The length matters: the expected log lines name 1000 bytes, and the same-size test overwrites
// the installed file with another 1000 bytes.
const QByteArray kCore(1000, 'c');
// SHA-256 of kCore.
const QString kCoreSha256 = QStringLiteral("efeea944a76157a88d281091b6a79608653bc1f14a11d0357431c197701b6155");

} // namespace

class TestSingboxBinary : public QObject
{
    Q_OBJECT

    std::unique_ptr<corvana::test::LocalizedPrefs> m_fixture;

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<corvana::test::LocalizedPrefs>();
        // Later tests compare English error texts word for word, so another locale has to be
        // caught here.
        QCOMPARE(m_fixture->localization().locale(), QStringLiteral("en"));
    }

    void cleanupTestCase() { m_fixture.reset(); }

    // Qt Test runs this before every test function and every data row, so no test sees the log
    // lines of the one before.
    void init() { LogBuffer::instance().clear(); }

    void pathsLiveInTheSupportDirectory()
    {
        Layout layout;
        InstallRecorder channel;
        SingboxBinary binary(channel, layout.options());
        // Checked before any path is asked for: constructing the object must not create the
        // directory, whereas asking for the configuration path must.
        QVERIFY(!QFileInfo::exists(layout.base));
        QCOMPARE(await(binary.configPath()), layout.installed(QStringLiteral("config.json")));
        QVERIFY(QFileInfo(layout.base).isDir());
        QCOMPARE(binary.binaryPath(), layout.installed(QStringLiteral("core")));
        QCOMPARE(binary.baseDir(), layout.base);
    }

    void installsOnceThenKeepsTheBinary()
    {
        Layout layout;
        writeFile(layout.bundled(QStringLiteral("sing-box.exe")), kCore);
        InstallRecorder channel;
        SingboxBinary binary(channel, layout.options());

        // The result tells whether an import took place: true here, false below when the existing
        // file is kept.
        QVERIFY(await(binary.ensureBinaryFromAssetsIfMissing()));
        QCOMPARE(readFile(binary.binaryPath()), kCore);
        QCOMPARE(channel.installed, QStringList{binary.binaryPath()});
        QCOMPARE(logLinesStartingWith(QStringLiteral("I [SingboxBinary] ")),
            (QStringList{QStringLiteral("I [SingboxBinary] importing binary: arch=n/a, "
                                        "fallback=assets/singbox/sing-box.exe"),
                QStringLiteral("I [SingboxBinary] loaded raw binary: 1000 bytes")}));

        // Same size, other bytes: a second call must leave the file alone.
        const QByteArray marked(1000, 'm');
        writeFile(binary.binaryPath(), marked);
        LogBuffer::instance().clear();
        QVERIFY(!await(binary.ensureBinaryFromAssetsIfMissing()));
        QCOMPARE(readFile(binary.binaryPath()), marked);
        // Still one request: skipping the import skips the native step too.
        QCOMPARE(channel.installed.size(), 1);
        QCOMPARE(logLinesStartingWith(QStringLiteral("I [SingboxBinary] ")),
            QStringList{QStringLiteral("I [SingboxBinary] binary already exists, skipping import")});

        // Force rewrites it all the same.
        QVERIFY(await(binary.ensureBinaryFromAssetsIfMissing(true)));
        QCOMPARE(readFile(binary.binaryPath()), kCore);
        QCOMPARE(channel.installed.size(), 2);
    }

    // The counterpart of the same-size case above: growing the shipped core from 1000 to 1200
    // bytes is enough to trigger a new import without force.
    void shippedSizeChangeReimports()
    {
        Layout layout;
        writeFile(layout.bundled(QStringLiteral("sing-box.exe")), kCore);
        InstallRecorder channel;
        SingboxBinary binary(channel, layout.options());
        QVERIFY(await(binary.ensureBinaryFromAssetsIfMissing()));

        const QByteArray newer(1200, 'n');
        writeFile(layout.bundled(QStringLiteral("sing-box.exe")), newer);
        LogBuffer::instance().clear();
        QVERIFY(await(binary.ensureBinaryFromAssetsIfMissing()));
        QCOMPARE(readFile(binary.binaryPath()), newer);
        QVERIFY(logLines().contains(
            QStringLiteral("I [SingboxBinary] asset binary size changed (1000 → 1200), will re-import")));
    }

    // The column holds a key into the places table of the test, so a new row needs an entry of the
    // same name there.
    void localCandidates_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addRow("working directory") << "cwd";
        QTest::addRow("share folder of the installation") << "share";
        QTest::addRow("beside the executable") << "exe";
        QTest::addRow("bundle resources") << "resources";
    }

    void localCandidates()
    {
        QFETCH(QString, where);
        Layout layout;
        const QString key = SingboxBinary::kBinaryAsset;
        // QHash has no defined order, so the expected search order is spelled out in the
        // comparison further down and not taken from this table.
        const QHash<QString, QString> places{
            {QStringLiteral("cwd"), layout.cwd + u'/' + key},
            {QStringLiteral("share"), layout.root.filePath(QStringLiteral("prefix/share/corvana/")) + key},
            {QStringLiteral("exe"), layout.exeDir + u'/' + key},
            {QStringLiteral("resources"), layout.root.filePath(QStringLiteral("prefix/Resources/")) + key},
        };
        // Only one place receives the core and the bundle stays empty, so a successful import must
        // have used the place named by the row.
        writeFile(places.value(where), kCore);
        InstallRecorder channel;
        SingboxBinaryOptions options = layout.options();
        // Needed for the working directory row, as a core found there is accepted only when it
        // matches the recorded digest.
        options.coreSha256 = kCoreSha256;
        SingboxBinary binary(channel, options);

        // The list names all four places although three of them hold no file: it gives the paths
        // to try, not the files found.
        QCOMPARE(binary.localAssetCandidates(key),
            (QStringList{places.value(QStringLiteral("cwd")), places.value(QStringLiteral("share")),
                places.value(QStringLiteral("exe")), places.value(QStringLiteral("resources"))}));
        // Before the installation the shipped file itself is what can run, except in the
        // working directory, which is only ever a source to import from.
        QCOMPARE(await(binary.resolveRunnableBinaryPath()),
            where == QStringLiteral("cwd") ? binary.binaryPath() : places.value(where));
        QVERIFY(await(binary.ensureBinaryFromAssetsIfMissing()));
        QCOMPARE(readFile(binary.binaryPath()), kCore);
        // Once installed, the copy in the support directory takes precedence over the shipped file
        // that was runnable before.
        QCOMPARE(await(binary.resolveRunnableBinaryPath()), binary.binaryPath());
    }

    void bundleComesBeforeLocalCandidates()
    {
        Layout layout;
        writeFile(layout.bundled(QStringLiteral("sing-box.exe")), kCore);
        writeFile(layout.cwd + QStringLiteral("/assets/singbox/sing-box.exe"), "local copy");
        InstallRecorder channel;
        SingboxBinary binary(channel, layout.options());
        // Both places hold a file under the same key; getting the bytes of kCore back shows that
        // the bundle was read first.
        QCOMPARE(binary.loadAsset(SingboxBinary::kBinaryAsset), kCore);
        // Doubled backslashes in a key read as folder separators.
        QCOMPARE(binary.localAssetCandidates(QStringLiteral("assets\\\\singbox\\\\x")).first(),
            layout.cwd + QStringLiteral("/assets/singbox/x"));
    }

    // A file dropped where the client happens to be started from is never run, and imported
    // only when it is the core the build recorded.
    void coreInTheWorkingDirectoryIsOnlyImportedWhenTrusted_data()
    {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<bool>("imported");
        QTest::addRow("the recorded core") << kCoreSha256 << true;
        QTest::addRow("another core") << QStringLiteral(
            "372eb3774802a8d97badd0f3afdabbf7a17ef8a1f900b394db99a460b893406c")
                                      << false;
        QTest::addRow("no digest recorded") << QString() << false;
    }

    void coreInTheWorkingDirectoryIsOnlyImportedWhenTrusted()
    {
        QFETCH(QString, recorded);
        QFETCH(bool, imported);
        Layout layout;
        writeFile(layout.cwd + QStringLiteral("/assets/singbox/sing-box.exe"), kCore);
        InstallRecorder channel;
        SingboxBinaryOptions options = layout.options();
        options.coreSha256 = recorded;
        SingboxBinary binary(channel, options);
        // Nothing is installed yet, but the answer is already the installation path and not the
        // file in the working directory, even in the row where that file may be imported.
        QCOMPARE(await(binary.resolveRunnableBinaryPath()), binary.binaryPath());
        if (imported) {
            QVERIFY(await(binary.ensureBinaryFromAssetsIfMissing()));
            QCOMPARE(readFile(binary.binaryPath()), kCore);
        } else {
            // The refusal must come before any effect: no file at the binary path and no request
            // to the native side.
            QVERIFY_THROWS_EXCEPTION(SingboxError, await(binary.ensureBinaryFromAssetsIfMissing()));
            QVERIFY(!QFileInfo::exists(binary.binaryPath()));
            QVERIFY(channel.installed.isEmpty());
        }
    }

    // With a recorded digest, a bundled or shipped core of other bytes is passed over as well.
    void shippedCoreWithAnotherDigestIsPassedOver()
    {
        // The bundle comes first in the search, so its file is examined, rejected with a warning
        // that names its path, and the search goes on to the copy beside the executable.
        Layout layout;
        writeFile(layout.bundled(QStringLiteral("sing-box.exe")), "tampered");
        writeFile(layout.exeDir + QStringLiteral("/assets/singbox/sing-box.exe"), kCore);
        InstallRecorder channel;
        SingboxBinaryOptions options = layout.options();
        options.coreSha256 = kCoreSha256;
        SingboxBinary binary(channel, options);
        QVERIFY(await(binary.ensureBinaryFromAssetsIfMissing()));
        QCOMPARE(readFile(binary.binaryPath()), kCore);
        QVERIFY(logLines().contains(
            QStringLiteral("W [SingboxBinary] ignoring a core whose SHA-256 is not the shipped one: ")
            + layout.bundled(QStringLiteral("sing-box.exe"))));
    }

    void supportDirectoryIsPrivate()
    {
        Layout layout;
        InstallRecorder channel;
        SingboxBinary binary(channel, layout.options());
        // The mask keeps the owner, group and other digits of Qt's permission flags and drops the
        // 0x0700 digit, which describes the current user and would repeat the owner's rights. The
        // expected value is 0x7000, meaning mode 700.
        QCOMPARE(QFileInfo(binary.baseDir()).permissions() & 0x7077,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A folder an earlier version left open is closed again.
        QFile::setPermissions(layout.base,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther);
        // Asking for the directory again is what restores the mode: the flags set above come to
        // 0x7005 under the mask and must be back at 0x7000. The check therefore cannot be limited
        // to the moment of creation.
        QCOMPARE(QFileInfo(binary.baseDir()).permissions() & 0x7077,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void missingAssetFailsButRuleSetsAreCopied()
    {
        Layout layout;
        writeFile(layout.bundled(QStringLiteral("geoip-cn.srs")), "ip rules");
        InstallRecorder channel;
        SingboxBinary binary(channel, layout.options());
        // With no core anywhere, the installation path is returned even though no file exists
        // there, so a result from this call does not prove that the core is present.
        QCOMPARE(await(binary.resolveRunnableBinaryPath()), binary.binaryPath());
        try {
            await(binary.ensureBinaryFromAssetsIfMissing());
            // QFAIL returns from the test function and throws no SingboxError, so the handler
            // below cannot swallow it.
            QFAIL("no error without a shipped binary");
        } catch (const SingboxError &error) {
            QCOMPARE(error.text(), QStringLiteral("The proxy core file was not found: assets/singbox/sing-box.exe"));
        }
        QVERIFY(channel.installed.isEmpty());
        QVERIFY(!QFileInfo::exists(binary.binaryPath()));
        // The import call failed for want of a core, yet the rule set was copied: that step must
        // not depend on finding the binary.
        QCOMPARE(readFile(layout.installed(QStringLiteral("geoip-cn.srs"))), QByteArray("ip rules"));
    }

    void refusedInstallation()
    {
        Layout layout;
        writeFile(layout.bundled(QStringLiteral("sing-box.exe")), kCore);
        InstallRecorder channel;
        // The file can be written as usual; only the native side's answer turns the import into an
        // error.
        channel.accept = false;
        SingboxBinary binary(channel, layout.options());
        try {
            await(binary.ensureBinaryFromAssetsIfMissing());
            QFAIL("a refused installation passed");
        } catch (const SingboxError &error) {
            // Comparing with the translation alone would also pass if the key were merely echoed
            // on both sides; the check of the English wording below rules that out.
            QCOMPARE(error.text(), trKey(QStringLiteral("singbox.install_permission_failed")));
            QVERIFY(error.text().startsWith(QStringLiteral("The proxy core could not be made runnable")));
        }
    }

    void busyBinaryIsReplacedBesideIt()
    {
        // A running executable cannot be opened for writing ("Text file busy"), but it can
        // be unlinked and replaced by another file of the same name.
        Layout layout;
        writeFile(layout.bundled(QStringLiteral("sing-box.exe")), kCore);
        InstallRecorder channel;
        SingboxBinary binary(channel, layout.options());
        // QFile::copy creates no folders, so this relies on the support directory existing by the
        // time binaryPath() has returned.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), binary.binaryPath()));
        QFile::setPermissions(binary.binaryPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess running;
        // Declared after the process so that it runs before the QProcess is destroyed, and also
        // when a failing check leaves the test early.
        const auto reap = qScopeGuard([&] { corvana::test::stopProcess(running, 0); });
        running.start(binary.binaryPath(), {QStringLiteral("30")});
        QVERIFY(running.waitForStarted());
        {
            // Confirms the precondition: the file really is busy. Append mode keeps the content
            // intact should the open succeed, and the inner scope closes the probe before the
            // import.
            QFile probe(binary.binaryPath());
            QVERIFY(!probe.open(QIODevice::WriteOnly | QIODevice::Append));
        }

        QVERIFY(await(binary.ensureBinaryFromAssetsIfMissing(true)));
        QCOMPARE(readFile(binary.binaryPath()), kCore);
        // The replacement is prepared under this neighbouring name; none of it may remain after
        // the swap.
        QVERIFY(!QFileInfo::exists(binary.binaryPath() + QStringLiteral(".new")));
        // The process keeps running from the unlinked file, so replacing the core does not stop a
        // running one.
        QCOMPARE(running.state(), QProcess::Running);
    }

    void unreplaceableBinary()
    {
        Layout layout;
        writeFile(layout.bundled(QStringLiteral("sing-box.exe")), kCore);
        InstallRecorder channel;
        SingboxBinary binary(channel, layout.options());
        // A folder in the binary's place can neither be written, removed nor renamed over.
        writeFile(binary.binaryPath() + QStringLiteral("/keep"), "x");
        try {
            await(binary.ensureBinaryFromAssetsIfMissing(true));
            QFAIL("a blocked binary path was reported as installed");
        } catch (const SingboxError &error) {
            const QString prefix
                = QStringLiteral("无法替换 ") + binary.binaryPath() + QStringLiteral("（可能被占用）：");
            QVERIFY2(error.text().startsWith(prefix), qPrintable(error.text()));
            // Some reason must follow the colon, but its wording is not pinned down because it may
            // vary with the system.
            QVERIFY(error.text().size() > prefix.size());
        }
        // The neighbouring file has to be cleaned up on failure too, and the native side is not
        // asked to accept a core that was never put in place.
        QVERIFY(!QFileInfo::exists(binary.binaryPath() + QStringLiteral(".new")));
        QVERIFY(channel.installed.isEmpty());
    }

    void ruleSetsAreCopiedWhenTheirSizeDiffers()
    {
        Layout layout;
        writeFile(layout.bundled(QStringLiteral("geoip-cn.srs")), "geoip v2");
        writeFile(layout.bundled(QStringLiteral("geosite-cn.srs")), "geosite complete");
        // Same size as shipped: kept. Truncated: rewritten.
        writeFile(layout.installed(QStringLiteral("geoip-cn.srs")), "geoip v1");
        // Here 7 bytes stand against the 16 shipped, so the file is rewritten. The geoip texts
        // both have 8 bytes, so the older one stays although its content differs.
        writeFile(layout.installed(QStringLiteral("geosite-cn.srs")), "geosite");
        InstallRecorder channel;
        SingboxBinary binary(channel, layout.options());

        binary.copyRuleSetsFromAssets();
        QCOMPARE(readFile(layout.installed(QStringLiteral("geoip-cn.srs"))), QByteArray("geoip v1"));
        QCOMPARE(readFile(layout.installed(QStringLiteral("geosite-cn.srs"))), QByteArray("geosite complete"));
        QCOMPARE(logLinesStartingWith(QStringLiteral("I [SingboxBinary] ")),
            QStringList{QStringLiteral("I [SingboxBinary] copied rule-set: geosite-cn.srs (16 bytes)")});
    }

    void ruleSetThatCannotBeWrittenIsSkipped()
    {
        Layout layout;
        writeFile(layout.bundled(QStringLiteral("geoip-cn.srs")), "geoip");
        writeFile(layout.bundled(QStringLiteral("geosite-cn.srs")), "geosite");
        // A folder at the target path makes opening the file for writing fail, while the second
        // rule set can still be written.
        QDir().mkpath(layout.installed(QStringLiteral("geoip-cn.srs")));
        InstallRecorder channel;
        SingboxBinary binary(channel, layout.options());

        binary.copyRuleSetsFromAssets();
        const QStringList debug = logLinesStartingWith(QStringLiteral("D [SingboxBinary] "));
        // One failure gives one debug line and no exception, and the loop goes on to the next rule
        // set.
        QCOMPARE(debug.size(), 1);
        QVERIFY2(debug.first().startsWith(
                     QStringLiteral("D [SingboxBinary] rule-set geoip-cn.srs not in assets (non-fatal): ")),
            qPrintable(debug.first()));
        QCOMPARE(readFile(layout.installed(QStringLiteral("geosite-cn.srs"))), QByteArray("geosite"));
    }

    // A disk too full for the new copy leaves the old one whole, never an empty file.
    void ruleSetThatDoesNotFitKeepsTheOldCopy()
    {
        Layout layout;
        writeFile(layout.bundled(QStringLiteral("geoip-cn.srs")), "geoip v1");
        writeFile(layout.bundled(QStringLiteral("geosite-cn.srs")), QByteArray(4096, 's'));
        writeFile(layout.installed(QStringLiteral("geoip-cn.srs")), "geoip v1");
        writeFile(layout.installed(QStringLiteral("geosite-cn.srs")), "geosite");
        InstallRecorder channel;
        SingboxBinary binary(channel, layout.options());
        {
            const corvana::test::FileSizeLimit full(1024);
            QVERIFY(full.active());
            binary.copyRuleSetsFromAssets();
        }
        QCOMPARE(readFile(layout.installed(QStringLiteral("geosite-cn.srs"))), QByteArray("geosite"));
        QCOMPARE(logLinesStartingWith(QStringLiteral("I [SingboxBinary] copied")), QStringList());
        QCOMPARE(QDir(QFileInfo(layout.installed(QStringLiteral("geosite-cn.srs"))).absolutePath())
                     .entryList({QStringLiteral("geosite-cn.srs*")}, QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("geosite-cn.srs")});
    }

    void refreshThroughADeadPortKeepsTheFiles()
    {
        Layout layout;
        writeFile(layout.installed(QStringLiteral("geoip-cn.srs")), "old ip");
        writeFile(layout.installed(QStringLiteral("geosite-cn.srs")), "old site");
        InstallRecorder channel;
        SingboxBinary binary(channel, layout.options());

        // Nothing listens on this port, so both downloads fail at the proxy. The await must still
        // complete normally, with the failures only logged at debug level in the order of the
        // sources.
        await(binary.updateRuleSetsViaProxy(LocalHttpServer::refusingPort()));
        const QStringList debug = logLinesStartingWith(QStringLiteral("D [SingboxBinary] "));
        QCOMPARE(debug.size(), 2);
        QVERIFY(debug[0].startsWith(QStringLiteral("D [SingboxBinary] rule-set update failed for geoip-cn.srs: ")));
        QVERIFY(debug[1].startsWith(QStringLiteral("D [SingboxBinary] rule-set update failed for geosite-cn.srs: ")));
        QCOMPARE(readFile(layout.installed(QStringLiteral("geoip-cn.srs"))), QByteArray("old ip"));
        QCOMPARE(readFile(layout.installed(QStringLiteral("geosite-cn.srs"))), QByteArray("old site"));
    }

    void refreshThroughTheProxy()
    {
        // The test server plays the core's mixed inbound: an HTTP proxy receives each
        // request with the full URL as its target.
        LocalHttpServer proxy;
        QVERIFY(proxy.start());
        proxy.respond(QStringLiteral("/rule-set/fresh.srs"), 200, "fresh rules", "application/octet-stream");
        proxy.respond(QStringLiteral("/rule-set/gone.srs"), 404, "missing", "text/plain");
        proxy.respond(QStringLiteral("/rule-set/empty.srs"), 200, "", "application/octet-stream");

        Layout layout;
        SingboxBinaryOptions options = layout.options();
        // The .invalid domain never resolves, so content can arrive only through the proxy. Plain
        // http also matters: for https a client would ask the proxy for a CONNECT tunnel and the
        // full URL would not be visible.
        const QString host = QStringLiteral("http://rules.invalid/rule-set/");
        options.ruleSetSources = {
            {QStringLiteral("fresh.srs"), QUrl(host + QStringLiteral("fresh.srs"))},
            {QStringLiteral("gone.srs"), QUrl(host + QStringLiteral("gone.srs"))},
            {QStringLiteral("empty.srs"), QUrl(host + QStringLiteral("empty.srs"))},
        };
        // Each file starts with content of its own, so an untouched file can be told from one that
        // was emptied or overwritten with an error page.
        for (const auto &[name, url] : options.ruleSetSources)
            writeFile(layout.installed(name), "old " + name.toUtf8());
        InstallRecorder channel;
        SingboxBinary binary(channel, options);

        await(binary.updateRuleSetsViaProxy(proxy.port()));
        QCOMPARE(readFile(layout.installed(QStringLiteral("fresh.srs"))), QByteArray("fresh rules"));
        QCOMPARE(readFile(layout.installed(QStringLiteral("gone.srs"))), QByteArray("old gone.srs"));
        QCOMPARE(readFile(layout.installed(QStringLiteral("empty.srs"))), QByteArray("old empty.srs"));
        // Another status or an empty body leaves the file without a word.
        QCOMPARE(logLinesStartingWith(QStringLiteral("I [SingboxBinary] "))
                + logLinesStartingWith(QStringLiteral("D [SingboxBinary] ")),
            QStringList{QStringLiteral("I [SingboxBinary] updated rule-set: fresh.srs (11 bytes)")});
        // One request for each source: neither the 404 nor the empty answer is retried or ends the
        // refresh early.
        QCOMPARE(proxy.requests().size(), 3);
        QCOMPARE(proxy.requests().first().target, QByteArray("http://rules.invalid/rule-set/fresh.srs"));
    }

    // A download that stalls or grows past the rule-set limit is given up; the files stay
    // and the refresh goes on with the next one.
    void stalledOrOversizedDownloadsAreGivenUp()
    {
        LocalHttpServer proxy;
        QVERIFY(proxy.start());
        LocalHttpServer::Route stall;
        stall.hang = true;
        proxy.route(QStringLiteral("/rule-set/stall.srs"), stall);
        LocalHttpServer::Route huge;
        // The body is 17 * 1024 * 1024 = 17825792 bytes, which has to stay above the size limit
        // for rule sets; raising that limit means raising this number.
        huge.contentType = "application/octet-stream";
        // Announced, so the refusal does not race the short time-out of this test.
        huge.streamBytes = 17LL * 1024 * 1024;
        proxy.route(QStringLiteral("/rule-set/huge.srs"), huge);
        proxy.respond(QStringLiteral("/rule-set/fresh.srs"), 200, "fresh rules", "application/octet-stream");

        Layout layout;
        SingboxBinaryOptions options = layout.options();
        // Keeps the wait for the hanging route short; the other two downloads have to finish or be
        // refused within the same 300 ms.
        options.downloadTimeoutMs = 300;
        const QString host = QStringLiteral("http://rules.invalid/rule-set/");
        // The good source comes last on purpose: it is reached only if the refresh survives both
        // failures before it.
        options.ruleSetSources = {
            {QStringLiteral("stall.srs"), QUrl(host + QStringLiteral("stall.srs"))},
            {QStringLiteral("huge.srs"), QUrl(host + QStringLiteral("huge.srs"))},
            {QStringLiteral("fresh.srs"), QUrl(host + QStringLiteral("fresh.srs"))},
        };
        for (const auto &[name, url] : options.ruleSetSources)
            writeFile(layout.installed(name), "old " + name.toUtf8());
        InstallRecorder channel;
        SingboxBinary binary(channel, options);

        await(binary.updateRuleSetsViaProxy(proxy.port()));
        QCOMPARE(readFile(layout.installed(QStringLiteral("stall.srs"))), QByteArray("old stall.srs"));
        QCOMPARE(readFile(layout.installed(QStringLiteral("huge.srs"))), QByteArray("old huge.srs"));
        QCOMPARE(readFile(layout.installed(QStringLiteral("fresh.srs"))), QByteArray("fresh rules"));
        const QStringList debug = logLinesStartingWith(QStringLiteral("D [SingboxBinary] "));
        // Two lines for the two abandoned downloads; a successful update is logged at info level
        // and does not count here.
        QCOMPARE(debug.size(), 2);
        QVERIFY2(debug[0].startsWith(
                     QStringLiteral("D [SingboxBinary] rule-set update failed for stall.srs: receive timeout")),
            qPrintable(debug[0]));
        QVERIFY2(debug[1].startsWith(
                     QStringLiteral("D [SingboxBinary] rule-set update failed for huge.srs: response too large")),
            qPrintable(debug[1]));
    }

    void publishedRuleSetSources()
    {
        // Looks only at the built-in table and downloads nothing, so it passes without a network.
        const QList<RuleSetSource> sources = SingboxBinary::defaultRuleSetSources();
        QCOMPARE(sources.size(), 2);
        QCOMPARE(sources[0].first, QStringLiteral("geoip-cn.srs"));
        QCOMPARE(sources[1].first, QStringLiteral("geosite-cn.srs"));
        for (const auto &[name, url] : sources) {
            QCOMPARE(url.scheme(), QStringLiteral("https"));
            // The last part of each URL must equal the name the rule set is stored under; the
            // leading slash excludes a longer file name that merely ends the same way.
            QVERIFY(url.path().endsWith(u'/' + name));
        }
    }
};

// Creates a QCoreApplication, so the tests have an event loop for coroutines, sockets and
// processes without needing a display. The moc output is included after it because the Q_OBJECT
// class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestSingboxBinary)
#include "tst_singbox_binary.moc"
