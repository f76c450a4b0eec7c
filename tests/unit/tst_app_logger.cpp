#include "base/app_logger.h"

#include <QtTest>

#include <zlib.h>

using namespace corvana;

namespace {

QByteArray gunzip(const QByteArray &data)
{
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        return {};
    QByteArray out(1 << 20, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

} // namespace

class TestAppLogger : public QObject
{
    Q_OBJECT

private slots:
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
        QCOMPARE(formatLogEvent(LogLevel::Warning, QStringLiteral("w"))[1],
                 QStringLiteral("\x1b[38;5;208m│ \u26A0\uFE0F w\x1b[0m"));
    }

    void bufferedMessage_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("buffered");
        QTest::addRow("info") << int(LogLevel::Info) << "[API] activated: https://a" << "💡 [API] activated: https://a";
        QTest::addRow("two-line warning") << int(LogLevel::Warning) << "first\nsecond"
                                          << "\u26A0\uFE0F first\n\u26A0\uFE0F second";
        QTest::addRow("blank line keeps its emoji") << int(LogLevel::Error) << "a\n\nb" << "⛔ a\n⛔ \n⛔ b";
        QTest::addRow("trace keeps text") << int(LogLevel::Trace) << "t" << " t";
        QTest::addRow("pipe-drawn text kept") << int(LogLevel::Debug) << "| a | b |" << "🐛 | a | b |";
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

    void traceOfBlankMessageAddsNothing()
    {
        LogBuffer buffer;
        AppLogger(buffer, false).log(LogLevel::Trace, QStringLiteral("   "));
        QCOMPARE(buffer.size(), 0);
    }

    void capacityEvictsOldest()
    {
        LogBuffer buffer;
        for (int i = 1; i <= 501; ++i)
            buffer.add(LogLevel::Info, QString::number(i));
        QCOMPARE(buffer.size(), 500);
        const auto entries = buffer.entries();
        QCOMPARE(entries.first().message, QStringLiteral("2"));
        QCOMPARE(entries.last().message, QStringLiteral("501"));
    }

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

    void exportFormat()
    {
        LogBuffer buffer;
        QCOMPARE(buffer.exportText(), QString());
        const QDate day(2026, 12, 15);
        buffer.add(LogLevel::Info, QStringLiteral("💡 hello"), QDateTime(day, QTime(9, 5, 7)));
        buffer.add(LogLevel::Warning, QStringLiteral("⚠️ a\n⚠️ b"), QDateTime(day, QTime(23, 0, 0)));
        buffer.add(LogLevel::Fatal, QStringLiteral("x"), QDateTime(day, QTime(0, 0, 1)));
        buffer.add(LogLevel::Debug, QStringLiteral("d"), QDateTime(day, QTime(12, 30, 59)));
        QCOMPARE(buffer.exportText(), QStringLiteral("09:05:07 [I] 💡 hello\n"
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
        QCOMPARE(BufferedOutput::stripDecoration({QStringLiteral("┌──"), QStringLiteral("+--+ ")}), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestAppLogger)
#include "tst_app_logger.moc"
