/*
 * Tests the state behind the log page: a LogBuffer collects lines, and LogPageState shows them as
 * rows of a LogEntryModel. The page works on a snapshot, so lines logged later appear only after
 * refresh(), while changes of level and search act on the lines it already has. The tests watch
 * the signals of page and model to see that a refresh moves as few rows as possible. Copying and
 * clearing are checked through the clipboard, the buffer and the messages sent out.
 */
#include "base/app_logger.h"
#include "screens/dash/support/log_page_state.h"
#include "services/toast.h"
#include "support/localized_prefs.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace corvana;

namespace {

// Finds the role by its name, as a QML delegate does, and reads it for each row in order. Numbers
// come out as texts, so a tone of 2 is compared as "2".
QStringList column(const LogEntryModel &rows, const char *key)
{
    const int role = rows.roleNames().key(QByteArray(key), -1);
    QStringList out;
    for (int i = 0; i < rows.rowCount(); ++i)
        out << rows.data(rows.index(i), role).toString();
    return out;
}

} // namespace

// m_locale is a member, so it exists before the first test and stays until the last. The expected
// messages are the English ones.
class TestLogPageState : public QObject
{
    Q_OBJECT

    test::LocalizedPrefs m_locale;

private slots:
    void emptyLogCopiesNothing()
    {
        LogBuffer buffer;
        LogPageState page(buffer);
        QSignalSpy messages(&page, &LogPageState::showMessage);
        // A marker: if it is still there at the end, copying an empty log did not touch the
        // clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
        page.refresh();
        QVERIFY(page.empty());
        page.copyAll();
        QCOMPARE(messages.size(), 1);
        // The signal carries the kind of toast as a number first and the translated text second.
        QCOMPARE(messages[0][0].toInt(), int(AppToast::Info));
        QCOMPARE(messages[0][1].toString(), QStringLiteral("There is no log yet"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("keep"));
    }

    void rowsPerLevelFromASnapshot()
    {
        LogBuffer buffer;
        // One fixed time for all lines, so the expected clock text does not depend on when the
        // test runs.
        const QDateTime at = QDateTime(QDate(2025, 3, 7), QTime(9, 5, 1));
        buffer.add(LogLevel::Debug, QStringLiteral("d"), at);
        buffer.add(LogLevel::Info, QStringLiteral("i"), at);
        buffer.add(LogLevel::Warning, QStringLiteral("w"), at);
        // A line break inside a message must not split it: the entry stays one row.
        buffer.add(LogLevel::Error, QStringLiteral("e\nsecond line"), at);
        buffer.add(LogLevel::Trace, QStringLiteral("t"), at);
        buffer.add(LogLevel::Fatal, QStringLiteral("f"), at);
        LogPageState page(buffer);
        // The buffer already holds six lines, but creating the page takes no snapshot; the first
        // refresh does.
        QVERIFY(page.empty());
        QSignalSpy changed(&page, &LogPageState::entriesChanged);
        page.refresh();
        QCOMPARE(changed.size(), 1);
        // Trace and Fatal have no letter of their own and show "?", with tone 0 as for Debug.
        QCOMPARE(column(*page.entries(), "letter"), (QStringList{"D", "I", "W", "E", "?", "?"}));
        QCOMPARE(column(*page.entries(), "tone"), (QStringList{"0", "1", "2", "3", "0", "0"}));
        QCOMPARE(column(*page.entries(), "message"), (QStringList{"d", "i", "w", "e\nsecond line", "t", "f"}));
        QCOMPARE(column(*page.entries(), "time").first(), QStringLiteral("09:05:01"));

        // The page does not follow the log; a refresh does.
        buffer.add(LogLevel::Info, QStringLiteral("later"), at);
        // Still six: the line added above is in the buffer but not yet in the snapshot.
        QCOMPARE(page.entries()->count(), 6);
        page.refresh();
        QCOMPARE(page.entries()->count(), 7);
    }

    // A refresh that finds only newer lines inserts just their rows, and a full buffer's
    // oldest lines leave as rows; the lines in between stay, so the view keeps them.
    void refreshInsertsNewLinesAndDropsTheOldest()
    {
        LogBuffer buffer;
        for (int i = 0; i < LogBuffer::kCapacity; ++i)
            buffer.add(i % 2 ? LogLevel::Info : LogLevel::Debug, QStringLiteral("line %1").arg(i));
        LogPageState page(buffer);
        page.setLevelFilter(LogPageState::InfoAndUp);
        page.refresh();
        LogEntryModel &rows = *page.entries();
        // Checks during each later change that the model's signals, row counts and indexes agree,
        // and fails the test if they do not.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Lines with odd numbers are Info and pass the filter, so 250 rows means a full buffer of
        // 500 lines.
        QCOMPARE(rows.count(), 250);
        // The spies start after the first refresh, so filling the model is not counted.
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&page, &LogPageState::entriesChanged);

        // Three new lines push lines 0–2 out: one of them (line 1) was shown, two new ones are.
        buffer.add(LogLevel::Info, QStringLiteral("new a"));
        buffer.add(LogLevel::Debug, QStringLiteral("new b"));
        buffer.add(LogLevel::Error, QStringLiteral("new c"));
        page.refresh();
        // A reset would make a view drop its position and rebuild its rows, so new lines must
        // arrive without one.
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed[0][1].toInt(), 0);
        QCOMPARE(removed[0][2].toInt(), 0);
        QCOMPARE(inserted.count(), 1);
        // 250 rows less the removed one leave 249, so the two new rows become 249 and 250. These
        // numbers hold only if the removal comes before the insertion.
        QCOMPARE(inserted[0][1].toInt(), 249);
        QCOMPARE(inserted[0][2].toInt(), 250);
        // Two changes of the model still make one signal of the page.
        QCOMPARE(changed.count(), 1);
        const QStringList messages = column(rows, "message");
        QCOMPARE(messages.size(), 251);
        QCOMPARE(messages.first(), QStringLiteral("line 3"));
        QCOMPARE(messages.mid(249), (QStringList{"new a", "new c"}));

        // Nothing new: no row moves.
        page.refresh();
        QCOMPARE(reset.count(), 0);
        // The spies count from their start, so unchanged totals mean that this refresh did
        // nothing.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), 1);

        // A cleared log is no continuation: the rows start over.
        buffer.clear();
        buffer.add(LogLevel::Warning, QStringLiteral("fresh"));
        page.refresh();
        // None of the shown lines is left in the buffer, so there is nothing to keep and one reset
        // is right.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(column(rows, "message"), QStringList{"fresh"});
    }

    void filter_data()
    {
        // The levels run from 0, everything, to 3, errors only.
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("messages");
        // How many of the two lines logged later (an error of the core, an unrelated debug
        // line) pass after a refresh.
        QTest::addColumn<int>("laterShown");
        QTest::addRow("everything") << 0 << QString()
                                    << QStringList{"[Core] started", "[Home] node 🇭🇰 香港 01 chosen", "[Tray] no tray",
                                           "[Core] exited with 1", "trace", "fatal"}
                                    << 2;
        // Trace is hidden together with Debug, while Fatal passes every level, up to "errors
        // only".
        QTest::addRow("info and up") << 1 << QString()
                                     << QStringList{"[Home] node 🇭🇰 香港 01 chosen", "[Tray] no tray",
                                            "[Core] exited with 1", "fatal"}
                                     << 1;
        QTest::addRow("warnings and up") << 2 << QString()
                                         << QStringList{"[Tray] no tray", "[Core] exited with 1", "fatal"} << 1;
        QTest::addRow("errors only") << 3 << QString() << QStringList{"[Core] exited with 1", "fatal"} << 1;
        // The brackets are searched as they stand. Read as a pattern, "[core]" would match any
        // line with one of these letters, such as "trace".
        QTest::addRow("search without regard to case")
            << 0 << "[core]" << QStringList{"[Core] started", "[Core] exited with 1"} << 1;
        QTest::addRow("search and level together") << 3 << "core" << QStringList{"[Core] exited with 1"} << 1;
        QTest::addRow("search in other scripts") << 0 << "香港" << QStringList{"[Home] node 🇭🇰 香港 01 chosen"} << 0;
        // Taken literally, two blanks would match none of these lines; the search is ignored and
        // the level alone decides.
        QTest::addRow("blank search is no search")
            << 2 << "  " << QStringList{"[Tray] no tray", "[Core] exited with 1", "fatal"} << 1;
        QTest::addRow("nothing matches") << 0 << "panel" << QStringList{} << 0;
    }
    void filter()
    {
        QFETCH(int, level);
        QFETCH(QString, search);
        QFETCH(QStringList, messages);
        QFETCH(int, laterShown);
        LogBuffer buffer;
        buffer.add(LogLevel::Debug, QStringLiteral("[Core] started"));
        buffer.add(LogLevel::Info, QStringLiteral("[Home] node 🇭🇰 香港 01 chosen"));
        buffer.add(LogLevel::Warning, QStringLiteral("[Tray] no tray"));
        buffer.add(LogLevel::Error, QStringLiteral("[Core] exited with 1"));
        buffer.add(LogLevel::Trace, QStringLiteral("trace"));
        buffer.add(LogLevel::Fatal, QStringLiteral("fatal"));
        LogPageState page(buffer);
        page.refresh();
        QSignalSpy changed(&page, &LogPageState::entriesChanged);
        // No refresh follows: both setters must filter the lines already in the snapshot.
        page.setLevelFilter(level);
        page.setSearch(search);
        QCOMPARE(column(*page.entries(), "message"), messages);
        // totalCount counts the lines before filtering, and empty() speaks of the log and not of
        // the rows. That lets the page tell an empty log from a search without a match.
        QCOMPARE(page.totalCount(), 6);
        QVERIFY(!page.empty());
        QCOMPARE(page.noMatch(), messages.isEmpty());
        // A refresh keeps the filter: a new matching line appears, others do not.
        buffer.add(LogLevel::Error, QStringLiteral("[Core] exited with 2"));
        buffer.add(LogLevel::Debug, QStringLiteral("unrelated"));
        page.refresh();
        QCOMPARE(page.totalCount(), 8);
        // The expected messages are the rows before the refresh, so the difference is what the two
        // later lines added.
        QCOMPARE(page.entries()->count() - messages.size(), laterShown);
    }

    void copyAndClear()
    {
        LogBuffer buffer;
        buffer.add(LogLevel::Info, QStringLiteral("[Core] started"));
        LogPageState page(buffer);
        page.refresh();
        QSignalSpy messages(&page, &LogPageState::showMessage);

        page.copyAll();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toInt(), int(AppToast::Success));
        QCOMPARE(messages[0][1].toString(), QStringLiteral("Log copied. You can send it to support."));
        // If the export failed, value_or would give an empty text and an empty clipboard would
        // equal it. The next check rules that out.
        QCOMPARE(QGuiApplication::clipboard()->text(), buffer.exportCompressed().value_or(QString()));
        QVERIFY(!QGuiApplication::clipboard()->text().isEmpty());

        page.clearAll();
        QVERIFY(page.empty());
        // Clearing reaches the buffer itself, not just the rows of the page.
        QCOMPARE(buffer.size(), 0);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1][0].toInt(), int(AppToast::Info));
        // The same text as when copying an empty log, so both cases read alike to the user.
        QCOMPARE(messages[1][1].toString(), QStringLiteral("There is no log yet"));
    }
};

// The clipboard belongs to QGuiApplication, so the variant without a GUI would not do here.
QTEST_MAIN(TestLogPageState)
#include "tst_log_page_state.moc"
