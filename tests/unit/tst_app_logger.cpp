/*
 * Checks logging from the formatting of one event to stored entries, their plain and compressed
 * export, and console output written by several threads. formatLogEvent turns an event into framed
 * lines; AppLogger and BufferedOutput pass messages on to a LogBuffer, where the frame and colours
 * are gone but the emoji prefix remains. Each LogBuffer is local to its test function, so no test
 * sees entries of another. The console stream is the one setting that outlives a call, and the
 * threading test detaches its temporary file before closing it.
 */
#include "base/app_logger.h"

#include <QSet>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include <zlib.h>

using namespace corvana;

namespace {

// Inflates in a single call into a fixed 1 MiB buffer, so the unpacked text must fit 1,048,576
// bytes. Truncated, corrupt or larger input does not reach Z_STREAM_END and gives an empty array.
QByteArray gunzip(const QByteArray &data)
{
    z_stream zs{};
    // 15 is the largest window size, and adding 16 makes zlib expect a gzip header and trailer
    // instead of its own wrapper.
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        return {};
    QByteArray out(1 << 20, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    // Cuts the buffer to the bytes really written, so its uninitialised tail never reaches a
    // comparison.
    out.resize(qsizetype(zs.total_out));
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

} // namespace

class TestAppLogger : public QObject
{
    Q_OBJECT

private slots:
    // A one-line event becomes three strings: top border, body, bottom border. A border is one
    // corner and 119 dashes, 120 characters without the colour codes.
    void frameAndColours()
    {
        const QStringList lines = formatLogEvent(LogLevel::Info, QStringLiteral("[API] activated: x"));
        QCOMPARE(lines.size(), 3);
        const QString esc = QStringLiteral("\x1b[38;5;12m");
        QCOMPARE(lines[0], esc + QStringLiteral("┌") + QString(119, QChar(0x2500)) + QStringLiteral("\x1b[0m"));
        QCOMPARE(lines[1], esc + QStringLiteral("│ 💡 [API] activated: x\x1b[0m"));
        QCOMPARE(lines[2], esc + QStringLiteral("└") + QString(119, QChar(0x2500)) + QStringLiteral("\x1b[0m"));

        // Debug lines carry no colour.
        const QStringList debug = formatLogEvent(LogLevel::Debug, QStringLiteral("d"));
        QCOMPARE(debug[1], QStringLiteral("│ 🐛 d"));
        QCOMPARE(formatLogEvent(LogLevel::Error, QStringLiteral("e"))[1], QStringLiteral("\x1b[38;5;196m│ ⛔ e\x1b[0m"));
        // The warning sign is followed by the invisible selector U+FE0F; written as escapes, both
        // code points can be seen and compared.
        QCOMPARE(formatLogEvent(LogLevel::Warning, QStringLiteral("w"))[1],
            QStringLiteral("\x1b[38;5;208m│ \u26A0\uFE0F w\x1b[0m"));
    }

    void bufferedMessage_data()
    {
        // The level travels as int, so LogLevel need not be a registered metatype; the test casts
        // it back.
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("buffered");
        // clang-format off
        QTest::addRow("info") << int(LogLevel::Info) << "[API] activated: https://a" << "💡 [API] activated: https://a";
        // The prefix is repeated on each line of the message, yet the whole message stays one
        // entry.
        QTest::addRow("two-line warning") << int(LogLevel::Warning) << "first\nsecond"
                                          << "\u26A0\uFE0F first\n\u26A0\uFE0F second";
        QTest::addRow("blank line keeps its emoji") << int(LogLevel::Error) << "a\n\nb" << "⛔ a\n⛔ \n⛔ b";
        // Trace has no emoji, but the space that would follow it remains.
        QTest::addRow("trace keeps text") << int(LogLevel::Trace) << "t" << " t";
        QTest::addRow("pipe-drawn text kept") << int(LogLevel::Debug) << "| a | b |" << "🐛 | a | b |";
        // clang-format on
    }

    void bufferedMessage()
    {
        QFETCH(int, level);
        QFETCH(QString, message);
        QFETCH(QString, buffered);
        LogBuffer buffer;
        AppLogger logger(buffer, false);
        logger.log(LogLevel(level), message);
        QCOMPARE(buffer.size(), 1);
        QCOMPARE(buffer.entries().first().message, buffered);
        QCOMPARE(int(buffer.entries().first().level), level);
    }

    // Without an emoji a blank trace message is nothing but spaces, and the logger stores no
    // entry. LogBuffer::add itself does accept such text, as compressedExport shows.
    void traceOfBlankMessageAddsNothing()
    {
        LogBuffer buffer;
        AppLogger(buffer, false).log(LogLevel::Trace, QStringLiteral("   "));
        QCOMPARE(buffer.size(), 0);
    }

    void capacityEvictsOldest()
    {
        LogBuffer buffer;
        // Numbering from 1 shows which entry went: the 501st add pushes out "1", leaving "2" to
        // "501", oldest first.
        for (int i = 1; i <= 501; ++i)
            buffer.add(LogLevel::Info, QString::number(i));
        QCOMPARE(buffer.size(), 500);
        const auto entries = buffer.entries();
        QCOMPARE(entries.first().message, QStringLiteral("2"));
        QCOMPARE(entries.last().message, QStringLiteral("501"));
    }

    // A list taken with entries() must not change when the buffer is later cleared and refilled.
    void snapshotSurvivesClear()
    {
        LogBuffer buffer;
        buffer.add(LogLevel::Info, QStringLiteral("kept"));
        const auto snapshot = buffer.entries();
        buffer.clear();
        buffer.add(LogLevel::Error, QStringLiteral("new"));
        QCOMPARE(snapshot.size(), 1);
        QCOMPARE(snapshot.first().message, QStringLiteral("kept"));
        QCOMPARE(buffer.size(), 1);
    }

    // Times are passed in explicitly so that the text is predictable. Entries come out in the
    // order added, not sorted by time, and the date is not printed.
    void exportFormat()
    {
        LogBuffer buffer;
        QCOMPARE(buffer.exportText(), QString());
        const QDate day(2026, 12, 15);
        buffer.add(LogLevel::Info, QStringLiteral("💡 hello"), QDateTime(day, QTime(9, 5, 7)));
        // Time and level letter stand once per entry, so the second line of this message starts
        // bare.
        buffer.add(LogLevel::Warning, QStringLiteral("⚠️ a\n⚠️ b"), QDateTime(day, QTime(23, 0, 0)));
        buffer.add(LogLevel::Fatal, QStringLiteral("x"), QDateTime(day, QTime(0, 0, 1)));
        buffer.add(LogLevel::Debug, QStringLiteral("d"), QDateTime(day, QTime(12, 30, 59)));
        QCOMPARE(buffer.exportText(),
            QStringLiteral("09:05:07 [I] 💡 hello\n"
                           "23:00:00 [W] ⚠️ a\n⚠️ b\n"
                           "00:00:01 [?] x\n"
                           "12:30:59 [D] d\n"));
    }

    void compressedExport()
    {
        LogBuffer buffer;
        QVERIFY(!buffer.exportCompressed());

        buffer.add(LogLevel::Info, QStringLiteral("   "));
        QVERIFY(buffer.exportCompressed()); // the line still has time and level letter

        buffer.clear();
        for (int i = 0; i < 50; ++i)
            buffer.add(LogLevel::Error, QStringLiteral("⛔ 节点 %1 failed").arg(i));
        const QString encoded = *buffer.exportCompressed();
        QVERIFY(!encoded.contains(QLatin1Char('\n')));
        // Strict decoding fails on a stray character, which the default mode would skip unnoticed.
        const auto raw = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(raw);
        // gzip magic, deflate method, no optional fields.
        QCOMPARE(quint8(raw.decoded.at(0)), quint8(0x1f));
        QCOMPARE(quint8(raw.decoded.at(1)), quint8(0x8b));
        QCOMPARE(quint8(raw.decoded.at(2)), quint8(8));
        QCOMPARE(QString::fromUtf8(gunzip(raw.decoded)), buffer.exportText());
    }

    void outputStageStripsFrames()
    {
        LogBuffer buffer;
        BufferedOutput output(buffer, false);
        output.output(LogLevel::Info, formatLogEvent(LogLevel::Info, QStringLiteral("x")));
        QCOMPARE(buffer.entries().first().message, QStringLiteral("💡 x"));
        // Input made up of borders alone yields no message at all; ASCII borders count as well,
        // even with a trailing blank.
        QCOMPARE(BufferedOutput::stripDecoration({QStringLiteral("┌──"), QStringLiteral("+--+ ")}), std::nullopt);
    }

    void loggingFromManyThreadsKeepsEveryLineWhole()
    {
        // tmpfile opens for both writing and reading, so the console output can be read back after
        // a rewind.
        std::FILE *console = std::tmpfile();
        QVERIFY(console);
        setLogConsole(console);
        LogBuffer buffer;
        AppLogger logger(buffer, true);

        // 4 × 100 = 400 events stay below the buffer's 500 entries. Raising either number past
        // that limit would evict lines and break the checks below.
        constexpr int kThreads = 4;
        constexpr int kEach = 100;
        std::atomic<bool> reading{true};
        // A reader exports while the writers add, as the log viewer may.
        std::unique_ptr<QThread> reader(QThread::create([&] {
            while (reading)
                (void)buffer.exportText();
        }));
        reader->start();
        std::vector<std::unique_ptr<QThread>> writers;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop changes it while threads run; logger is
            // shared on purpose.
            writers.emplace_back(QThread::create([&logger, t] {
                for (int n = 0; n < kEach; ++n)
                    logger.i(QStringLiteral("[T] thread %1 line %2 ").arg(t).arg(n) + QString(40, QLatin1Char('z')));
            }));
            writers.back()->start();
        }
        for (auto &w : writers)
            QVERIFY(w->wait(20000));
        // Stopped after the writers have finished, so exports go on during the writing.
        reading = false;
        QVERIFY(reader->wait(20000));
        setLogConsole(nullptr);

        // The order between threads is not fixed, hence a set. 400 entries in the buffer and 400
        // distinct texts found mean that each line arrived exactly once.
        QSet<QString> seen;
        for (const LogEntry &entry : buffer.entries())
            seen.insert(entry.message);
        QCOMPARE(buffer.size(), qsizetype(kThreads * kEach));
        for (int t = 0; t < kThreads; ++t) {
            for (int n = 0; n < kEach; ++n) {
                const QString expected
                    = QStringLiteral("💡 [T] thread %1 line %2 ").arg(t).arg(n) + QString(40, QLatin1Char('z'));
                QVERIFY2(seen.contains(expected), qPrintable(expected));
            }
        }

        // On the console every event is still its own frame: top, one line, bottom.
        std::rewind(console);
        // Bytes are gathered first and decoded afterwards, because a multi-byte character may
        // straddle two 4096-byte chunks.
        QByteArray written;
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, console)) > 0;)
            written.append(chunk, qsizetype(got));
        std::fclose(console);
        QStringList lines = QString::fromUtf8(written).split(QLatin1Char('\n'));
        // The final newline leaves an empty last piece, which would spoil the count of 400 × 3 =
        // 1200 lines.
        if (lines.last().isEmpty())
            lines.removeLast();
        QCOMPARE(lines.size(), kThreads * kEach * 3);
        for (qsizetype i = 0; i < lines.size(); i += 3) {
            QVERIFY2(lines[i].contains(u'┌'), qPrintable(lines[i]));
            QVERIFY2(lines[i + 1].contains(QStringLiteral("│ 💡 [T] thread ")), qPrintable(lines[i + 1]));
            QVERIFY2(lines[i + 2].contains(u'└'), qPrintable(lines[i + 2]));
        }
    }

    void clipForLog_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("expected");
        // A text exactly as long as the limit is not clipped.
        QTest::newRow("short stays") << QStringLiteral("abc") << 3 << QStringLiteral("abc");
        QTest::newRow("empty") << QString() << 3 << QString();
        QTest::newRow("cut with the rest counted") << QStringLiteral("abcdefgh") << 3 << QStringLiteral("abc…(5 more)");
        // The emoji takes two UTF-16 units, so the text has 6. A cut at 3 would split the pair; it
        // moves back to 2, and 6 − 2 = 4 units are reported.
        QTest::newRow("pair not split") << QStringLiteral("ab\U0001F600cd") << 3 << QStringLiteral("ab…(4 more)");
    }

    void clipForLog()
    {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, expected);
        // Qualified, because the test slot of the same name hides the function under test.
        QCOMPARE(corvana::clipForLog(text, max), expected);
    }

    void longFailureTextIsClipped()
    {
        const QString text = failureText(std::make_exception_ptr(std::runtime_error(std::string(1000, 'q'))));
        QCOMPARE(text, QString(300, QLatin1Char('q')) + QStringLiteral("…(700 more)"));
    }
};

QTEST_GUILESS_MAIN(TestAppLogger)
#include "tst_app_logger.moc"
