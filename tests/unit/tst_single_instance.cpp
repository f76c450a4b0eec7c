/*
 * Checks that a server name has one holder at a time, that a later claim fails and reaches the
 * holder as activationRequested, and that destroying the holder frees the name. The claiming tests
 * draw random names, so they don't collide with each other or with a running copy. Rival claims
 * run on a worker thread while the main thread pumps events.
 */
#include "app/single_instance.h"

#include <QLocalServer>
#include <QSignalSpy>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace corvana;

namespace {

QString uniqueName()
{
    return QStringLiteral("corvana-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// A later launch runs in its own process; a thread stands in for it here, so the running
// instance's event loop stays free to answer.
bool claimElsewhere(const QString &name)
{
    // Starts at -1, so a thread that stored no answer is not taken for a successful claim.
    std::atomic<int> result{-1};
    std::unique_ptr<QThread> launch(QThread::create([&] {
        SingleInstance second(name);
        result = second.claim(5000) ? 1 : 0;
    }));
    launch->start();
    // A plain wait() would block the event loop from which the first instance answers, so events
    // are pumped between waits of at most 10 ms.
    while (!launch->wait(10))
        QCoreApplication::processEvents();
    return result == 1;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondLaunchAsksTheFirstAndLeaves()
    {
        const QString name = uniqueName();
        SingleInstance first(name);
        QVERIFY(first.claim(1000));
        QSignalSpy shown(&first, &SingleInstance::activationRequested);

        QVERIFY(!claimElsewhere(name));
        QTRY_COMPARE(shown.count(), 1);
        QVERIFY(!claimElsewhere(name));
        QTRY_COMPARE(shown.count(), 2);
    }

    void nameIsFreeAgainAfterTheFirstEnds()
    {
        const QString name = uniqueName();
        {
            // The inner scope destroys this holder before the next claim is made.
            SingleInstance first(name);
            QVERIFY(first.claim(1000));
        }
        SingleInstance next(name);
        QVERIFY(next.claim(1000));
        QSignalSpy shown(&next, &SingleInstance::activationRequested);
        QVERIFY(!claimElsewhere(name));
        QTRY_COMPARE(shown.count(), 1);
    }

    void differentNamesDoNotMeet()
    {
        SingleInstance a(uniqueName());
        SingleInstance b(uniqueName());
        QVERIFY(a.claim(1000));
        QVERIFY(b.claim(1000));
    }

    void defaultNameIsStableAndPlain()
    {
        const QString name = SingleInstance::defaultServerName();
        QCOMPARE(name, SingleInstance::defaultServerName());
        QVERIFY(!name.contains(u'/'));
        QVERIFY(!name.contains(u'\\'));
        QVERIFY(name.contains(QStringLiteral("-instance-")));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
