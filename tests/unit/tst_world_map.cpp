/*
 * Checks the numbers and drawing behind a dotted world map: which mask cell a pixel shows, how the
 * mask is read from hex text, how dots, labels, colours and tile positions come out, and how the
 * view glides and pulses over time. Slots that take rows get them from a partner ending in _data,
 * which Qt Test runs first. The drawing tests paint a hand-built mask and read pixels back, so
 * they rest on the same 8-pixel dot spacing as the projection tests. The motion tests pass
 * milliseconds to advance() themselves, so results don't depend on real time.
 */
#include "components/world_map/dot_grid_layer.h"
#include "components/world_map/dot_map_widget.h"
#include "components/world_map/map_motion.h"
#include "components/world_map/map_projection.h"
#include "components/world_map/world_map_tile.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <optional>

using namespace corvana::worldmap;

// std::optional<MaskCell> is a column type in projectionCells_data, and Qt Test keeps column
// values as meta types. The macro must stand at global scope and before the first addColumn or
// QFETCH that uses the type.
Q_DECLARE_METATYPE(std::optional<MaskCell>)

namespace {

// centerShift is not set here and keeps its default; tileMapTargets relies on that default being
// 0.5.
MapInputs located(double latitude, double longitude, bool connected = false)
{
    MapInputs inputs;
    inputs.latitude = latitude;
    inputs.longitude = longitude;
    inputs.connected = connected;
    return inputs;
}

// A mask of sea with land only in the given cells.
LandMask maskWithLand(std::initializer_list<MaskCell> cells)
{
    QByteArray hex(LandMask::kCells / 4, '0');
    for (const MaskCell &cell : cells) {
        // Cells count row by row from the north-west corner. For {180, 360} the index is 180 × 720
        // + 360 = 129960, which is digit 32490, remainder 0. Each cell must lie on the grid,
        // because the index is used as it is.
        const int index = cell.row * LandMask::kColumns + cell.column;
        // The old digit is read back and the new bit added with OR, so two cells that share a
        // digit both stay land. 8 >> 0 is the first of the four cells, 8 >> 3 the last.
        const int digit = QByteArray(1, hex[index / 4]).toInt(nullptr, 16) | (8 >> (index % 4));
        // number() writes a to f in lower case, which parseHex insists on; the dereference below
        // counts on the text being accepted.
        hex[index / 4] = QByteArray::number(digit, 16)[0];
    }
    return *LandMask::parseHex(hex);
}

bool inked(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) > 0;
}

} // namespace

class TestWorldMap : public QObject
{
    Q_OBJECT

private slots:
    void degreesPerPixel()
    {
        QCOMPARE(degPerPx(0), 1.40625);
        QCOMPARE(degPerPx(1), 0.703125);
        // The divisions are 2^zoom brought to a whole number: 2^2.5 ≈ 5.66 gives 6 and 2^4.5 ≈
        // 22.63 gives 23.
        QCOMPARE(zoomDivisions(2.5), 6);
        QCOMPARE(zoomDivisions(4.5), 23);
    }

    void projectionCells_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("shift");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<std::optional<MaskCell>>("cell");

        // A 400 × 640 view: its centre is the pixel (200, 320).
        QTest::addRow("zoom 0 centre") << 0.0 << 0.0 << 0.0 << 0.0 << 200.0 << 320.0
                                       << std::optional(MaskCell{180, 360});
        // One dot is 8 pixels, so 8 × 1.40625 = 11.25°, or 22.5 half-degree cells. 360 + 22.5 =
        // 382.5 is rounded down to column 382.
        QTest::addRow("zoom 0 one dot east")
            << 0.0 << 0.0 << 0.0 << 0.0 << 208.0 << 320.0 << std::optional(MaskCell{180, 382});
        QTest::addRow("zoom 0 one dot south")
            << 0.0 << 0.0 << 0.0 << 0.0 << 200.0 << 328.0 << std::optional(MaskCell{202, 360});
        // The shift moves the centre south by 360° / divisions × shift, here 360 / 6 × 0.5 = 30°.
        // Latitude 35 becomes 5, which is row (90 − 5) × 2 = 170; longitude 104 is column (104 +
        // 180) × 2 = 568.
        QTest::addRow("default view, shifted south")
            << 35.0 << 104.0 << 2.5 << 0.5 << 200.0 << 320.0 << std::optional(MaskCell{170, 568});
        QTest::addRow("Beijing, shifted south")
            << 39.9 << 116.4 << 4.5 << 0.5 << 200.0 << 320.0 << std::optional(MaskCell{115, 592});
        QTest::addRow("179.9 east: centre")
            << 0.0 << 179.9 << 4.5 << 0.0 << 200.0 << 320.0 << std::optional(MaskCell{180, 719});
        QTest::addRow("179.9 east: one dot west")
            << 0.0 << 179.9 << 4.5 << 0.0 << 192.0 << 320.0 << std::optional(MaskCell{180, 718});
        // A dot is about 0.5° at this zoom, so this one lies near 180.4°. It has to wrap to
        // −179.6°, column 0, as there is no column 720.
        QTest::addRow("179.9 east: one dot east wraps")
            << 0.0 << 179.9 << 4.5 << 0.0 << 208.0 << 320.0 << std::optional(MaskCell{180, 0});
        QTest::addRow("179.9 east: two dots east")
            << 0.0 << 179.9 << 4.5 << 0.0 << 216.0 << 320.0 << std::optional(MaskCell{180, 1});
        QTest::addRow("179.9 west: one dot west wraps")
            << 0.0 << -179.9 << 4.5 << 0.0 << 192.0 << 320.0 << std::optional(MaskCell{180, 719});
        // The top edge is 320 × 1.40625 = 450° north of the centre. Latitude does not wrap as
        // longitude does, so there is no cell.
        QTest::addRow("beyond the north pole")
            << 80.0 << 0.0 << 0.0 << 0.0 << 200.0 << 0.0 << std::optional<MaskCell>();
        QTest::addRow("beyond the south pole")
            << -80.0 << 0.0 << 0.0 << 0.0 << 200.0 << 640.0 << std::optional<MaskCell>();
    }

    void projectionCells()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, zoom);
        QFETCH(double, shift);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(std::optional<MaskCell>, cell);
        const DotGridView view{latitude, longitude, zoom, shift, 400, 640};
        const auto actual = dotMaskCell(view, x, y);
        // QCOMPARE leaves the slot on a mismatch, so past this line actual holds a cell whenever
        // the row expects one.
        QCOMPARE(actual.has_value(), cell.has_value());
        if (cell) {
            QCOMPARE(actual->row, cell->row);
            QCOMPARE(actual->column, cell->column);
        }
    }

    void markerSitsAboveTheCentreByTheShift_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("shift");
        QTest::addColumn<double>("y");
        QTest::addRow("whole zoom, portrait") << 0.0 << 0.5 << 192.0;
        QTest::addRow("whole zoom, landscape") << 2.0 << 0.1 << 294.4;
        // The divisions are rounded to 23 while the pixel scale keeps 2^4.5 ≈ 22.627, so the
        // marker sits 128 × 22.627 / 23 ≈ 125.93 pixels above the centre, not the 128 of a whole
        // zoom.
        QTest::addRow("zoom 4.5, portrait") << 4.5 << 0.5 << 194.0735;
        QTest::addRow("no shift") << 4.5 << 0.0 << 320.0;
    }

    void markerSitsAboveTheCentreByTheShift()
    {
        QFETCH(double, zoom);
        QFETCH(double, shift);
        QFETCH(double, y);
        QVERIFY(qAbs(markerY({0, 0, zoom, shift, 400, 640}) - y) < 1e-3);
    }

    void embeddedMask()
    {
        const LandMask &mask = LandMask::embedded();
        // The exact count, out of 360 × 720 = 259200 cells, notices a lost or added cell that the
        // five places below would not.
        QCOMPARE(mask.landCount(), 87316);
        QVERIFY(mask.isLand(100, 592)); // 39.9° N 116.4° E, Beijing
        QVERIFY(!mask.isLand(180, 40)); // 0° N 160° W, the Pacific
        QVERIFY(mask.isLand(99, 352)); // 40.4° N 3.7° W, Madrid
        QVERIFY(mask.isLand(247, 662)); // 33.9° S 151.2° E, Sydney
        QVERIFY(!mask.isLand(120, 280)); // 30° N 40° W, the Atlantic
    }

    void parseHexReadsFourCellsPerDigitHighBitFirst()
    {
        QByteArray hex(LandMask::kCells / 4, '0');
        // '8' is binary 1000 and sets cell 0. '1' is 0001 and sets cell 7, the last of the second
        // digit. The final 'f' sets the last four cells, 716 to 719 of row 359. Together they are
        // the 6 cells counted below.
        hex[0] = '8';
        hex[1] = '1';
        hex[hex.size() - 1] = 'f';
        const auto mask = LandMask::parseHex(hex);
        QVERIFY(mask);
        QVERIFY(mask->isLand(0, 0));
        QVERIFY(!mask->isLand(0, 1));
        QVERIFY(!mask->isLand(0, 6));
        QVERIFY(mask->isLand(0, 7));
        QVERIFY(mask->isLand(359, 716));
        QVERIFY(mask->isLand(359, 719));
        QCOMPARE(mask->landCount(), 6);
        // A position off the grid reads as sea. Column 720 of row 0 must not run on into the first
        // cell of row 1.
        QVERIFY(!mask->isLand(-1, 0));
        QVERIFY(!mask->isLand(0, 720));
    }

    void parseHexRefusesMalformedText_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("one digit short") << QByteArray(LandMask::kCells / 4 - 1, '0');
        QTest::addRow("one digit long") << QByteArray(LandMask::kCells / 4 + 1, '0');
        QTest::addRow("uppercase") << QByteArray(LandMask::kCells / 4, 'F');
        QByteArray withNewline(LandMask::kCells / 4, '0');
        // The length is still right here, so only a check of the characters themselves can refuse
        // this text.
        withNewline[100] = '\n';
        QTest::addRow("line break") << withNewline;
    }

    void parseHexRefusesMalformedText()
    {
        QFETCH(QByteArray, hex);
        QVERIFY(!LandMask::parseHex(hex));
    }

    void label_data()
    {
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("label");
        QTest::addRow("both") << QStringLiteral("Tokyo") << QStringLiteral("Japan") << QStringLiteral("Tokyo, Japan");
        QTest::addRow("country only") << QString() << QStringLiteral("Japan") << QStringLiteral("Japan");
        QTest::addRow("city only") << QStringLiteral("Tokyo") << QString() << QStringLiteral("Tokyo");
        QTest::addRow("neither") << QString() << QString() << QString();
    }

    void label()
    {
        QFETCH(QString, city);
        QFETCH(QString, country);
        QFETCH(QString, label);
        QCOMPARE(locationLabel(city, country), label);
    }

    void gridDrawsDotsOnLandCellsOnly()
    {
        // Land only in the cell at 0° N just east of 0° E; a zoom-0 view centred there.
        const LandMask mask = maskWithLand({{180, 360}});
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels; without this fill inked() could find ink that was
        // never painted.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The centre dot is at (32, 32) and its neighbours are 8 pixels away. One dot east is
        // column 382 and one dot south is row 202, both sea in this mask.
        paintDotGrid(painter, {0, 0, 0, 0, 64, 64}, Qt::black, mask);
        painter.end();
        QVERIFY(inked(image, 32, 32));
        QVERIFY(inked(image, 30, 30));
        QVERIFY(!inked(image, 40, 32));
        QVERIFY(!inked(image, 32, 40));
        QVERIFY(!inked(image, 24, 24));
    }

    void gridEastOfTheDateLineComesFromTheWesternEdge()
    {
        const LandMask mask = maskWithLand({{180, 0}});
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintDotGrid(painter, {0, 179.9, 4.5, 0, 64, 64}, Qt::black, mask);
        painter.end();
        QVERIFY(inked(image, 40, 32)); // one dot east of the centre: column 0
        QVERIFY(!inked(image, 32, 32)); // the centre: column 719
        QVERIFY(!inked(image, 48, 32)); // two dots east: column 1
    }

    void gridColourFollowsTheTheme()
    {
        // The tolerance is just over one step of an 8-bit alpha channel, 1/255 ≈ 0.004, so a
        // rounded alpha still passes.
        QVERIFY(qAbs(dotGridColor(QColor(0x42, 0x13, 0xB2), true).alphaF() - 0.5f) < 0.005f);
        QVERIFY(qAbs(dotGridColor(QColor(0x42, 0x13, 0xB2), false).alphaF() - 0.1f) < 0.005f);
        QCOMPARE(dotGridColor(QColor(0x42, 0x13, 0xB2), false).rgb(), QColor(0x42, 0x13, 0xB2).rgb());
    }

    void tilePositions_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addRow("origin, zoom 1") << 0.0 << 0.0 << 1 << 1 << 1;
        QTest::addRow("London, zoom 10") << 51.5074 << -0.1278 << 10 << 511 << 340;
        QTest::addRow("Beijing, zoom 6") << 39.9042 << 116.4074 << 6 << 52 << 24;
        QTest::addRow("Sydney, zoom 4") << -33.8688 << 151.2093 << 4 << 14 << 9;
        // At 89.9° the Mercator formula alone would give a row near −5, so the latitude has to be
        // held at the projection's limit to land in row 0.
        QTest::addRow("beyond the projection's limit") << 89.9 << -180.0 << 3 << 0 << 0;
    }

    void tilePositions()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(int, zoom);
        QFETCH(int, x);
        QFETCH(int, y);
        const QPointF position = tilePosition(latitude, longitude, zoom);
        QCOMPARE(int(std::floor(position.x())), x);
        QCOMPARE(int(std::floor(position.y())), y);
    }

    void tileMapTargets()
    {
        const MapPoint withLocation = WorldMapTile::targetFor(located(50, 10));
        QCOMPARE(withLocation.latitude, 47.1875); // 50 − 360/64 × 0.5
        QCOMPARE(withLocation.longitude, 10.0);
        QCOMPARE(withLocation.zoom, 6.0);
        MapInputs none;
        none.centerShift = 0.1;
        const MapPoint without = WorldMapTile::targetFor(none);
        QCOMPARE(without.latitude, 32.75); // 35 − 360/16 × 0.1
        QCOMPARE(without.longitude, 104.0);
        QCOMPARE(without.zoom, 4.0);
    }

    // --- motion -------------------------------------------------------------------------------

    void startsAtTheDefaultViewWithoutALocation()
    {
        MapMotion motion(&DotMapWidget::targetFor, {35, 104, 2.5});
        motion.start({});
        QCOMPARE(motion.current(), (MapPoint{35, 104, 2.5}));
        QVERIFY(!motion.active());
    }

    void firstLocationSnapsLaterOnesGlide()
    {
        MapMotion motion(&DotMapWidget::targetFor, {35, 104, 2.5});
        const MapInputs none;
        motion.start(none);
        // update() compares the old inputs with the new: from no location to a first one the view
        // jumps, between two locations it glides.
        motion.update(none, located(10, 20));
        QCOMPARE(motion.current(), (MapPoint{10, 20, 4.5}));
        QVERIFY(!motion.moving());

        motion.update(located(10, 20), located(30, 60));
        QVERIFY(motion.moving());
        QCOMPARE(motion.current(), (MapPoint{10, 20, 4.5}));
        motion.advance(300); // a quarter of the time, 1/16 of the way: 4 t³
        QCOMPARE(motion.current(), (MapPoint{11.25, 22.5, 4.5}));
        motion.advance(300);
        QCOMPARE(motion.current(), (MapPoint{20, 40, 4.5}));
        motion.advance(599);
        QVERIFY(motion.moving());
        motion.advance(1);
        QVERIFY(!motion.moving());
        QCOMPARE(motion.current(), (MapPoint{30, 60, 4.5}));
    }

    void aNewTargetMidwayStartsFromWhereTheViewIs()
    {
        MapMotion motion(&DotMapWidget::targetFor, {35, 104, 2.5});
        motion.start(located(10, 20));
        motion.update(located(10, 20), located(30, 60));
        motion.advance(600);
        // The first glide is half done, so the new one starts at (20, 40), with progress back at 0
        // and a full 1200 ms of its own.
        motion.update(located(30, 60), located(0, 0));
        QCOMPARE(motion.from(), (MapPoint{20, 40, 4.5}));
        QCOMPARE(motion.moveProgress(), 0.0);
        motion.advance(1200);
        QCOMPARE(motion.current(), (MapPoint{0, 0, 4.5}));
    }

    void losingTheLocationGlidesBackToTheDefaultView()
    {
        MapMotion motion(&DotMapWidget::targetFor, {35, 104, 2.5});
        motion.start(located(10, 20));
        motion.update(located(10, 20), {});
        QVERIFY(motion.moving());
        motion.advance(1200);
        QCOMPARE(motion.current(), (MapPoint{35, 104, 2.5}));
    }

    void glidesTheShortWayAcrossTheDateLine()
    {
        MapMotion motion(&DotMapWidget::targetFor, {35, 104, 2.5});
        motion.start(located(0, 170));
        motion.update(located(0, 170), located(0, -170));
        motion.advance(600);
        // The short way from 170 to −170 is 20° east, so halfway is 180, which wrapLongitude
        // writes as −180. The long way would be at 0 here.
        QCOMPARE(wrapLongitude(motion.current().longitude), -180.0);
        motion.advance(600);
        QCOMPARE(wrapLongitude(motion.current().longitude), -170.0);
    }

    void connectingGivesThreePulses()
    {
        MapMotion motion(&DotMapWidget::targetFor, {35, 104, 2.5});
        motion.start(located(10, 20));
        motion.update(located(10, 20), located(10, 20, true));
        QVERIFY(motion.pulsing());
        QCOMPARE(motion.pulseValue(), 0.0);
        motion.advance(1000);
        QCOMPARE(motion.pulseValue(), 0.5);
        QCOMPARE(motion.pulseCount(), 0);
        motion.advance(1000);
        QCOMPARE(motion.pulseCount(), 1);
        QCOMPARE(motion.pulseValue(), 0.0);
        // This makes 5999 ms: the third pulse, count 2, still runs. One more millisecond ends the
        // run and sets value and count back to 0.
        motion.advance(3999);
        QVERIFY(motion.pulsing());
        QCOMPARE(motion.pulseCount(), 2);
        motion.advance(1);
        QVERIFY(!motion.pulsing());
        QCOMPARE(motion.pulseValue(), 0.0);
        QCOMPARE(motion.pulseCount(), 0);
        QVERIFY(!motion.active());
    }

    void longFramesCarryIntoTheNextPulse()
    {
        MapMotion motion(&DotMapWidget::targetFor, {35, 104, 2.5});
        motion.start(located(10, 20, true));
        // 2500 ms is one pulse of 2000 with 500 left over, and 500 / 2000 = 0.25. Dropping the
        // rest would stretch the pulses on slow frames.
        motion.advance(2500);
        QCOMPARE(motion.pulseCount(), 1);
        QCOMPARE(motion.pulseValue(), 0.25);
        motion.advance(10000);
        QVERIFY(!motion.pulsing());
    }

    void pulsesEndAfterSixSecondsHoweverTheFramesFall()
    {
        // The run must end on the first frame that reaches 6000 ms: frames of 7 stop at 858 × 7 =
        // 6006, frames of 333 at 19 × 333 = 6327.
        for (const int frame : {1, 7, 16, 17, 333}) {
            MapMotion motion(&DotMapWidget::targetFor, {35, 104, 2.5});
            motion.start(located(10, 20, true));
            int elapsed = 0;
            // The limit of 10000 keeps a run that never ends from hanging the test; elapsed then
            // fails the check below.
            while (motion.pulsing() && elapsed < 10000) {
                motion.advance(frame);
                elapsed += frame;
            }
            QVERIFY2(elapsed >= 6000 && elapsed < 6000 + frame, qPrintable(QString::number(frame)));
        }
    }

    void disconnectingStopsAPulseAtOnce()
    {
        MapMotion motion(&DotMapWidget::targetFor, {35, 104, 2.5});
        motion.start(located(10, 20, true));
        motion.advance(700);
        motion.update(located(10, 20, true), located(10, 20, false));
        QVERIFY(!motion.pulsing());
        QCOMPARE(motion.pulseValue(), 0.0);
    }

    void pulsesNeedALocation()
    {
        MapMotion motion(&DotMapWidget::targetFor, {35, 104, 2.5});
        MapInputs connectedNowhere;
        connectedNowhere.connected = true;
        motion.start(connectedNowhere);
        QVERIFY(!motion.pulsing());
        // The location arriving while connected starts them.
        motion.update(connectedNowhere, located(10, 20, true));
        QVERIFY(motion.pulsing());
        // Losing it again stops them.
        MapInputs lost;
        lost.connected = true;
        motion.update(located(10, 20, true), lost);
        QVERIFY(!motion.pulsing());
    }

    void aNewLocationWhileConnectedPulsesAgainOnlyOnceTheLastRunEnded()
    {
        MapMotion motion(&DotMapWidget::targetFor, {35, 104, 2.5});
        motion.start(located(10, 20, true));
        motion.advance(2500);
        motion.update(located(10, 20, true), located(30, 60, true));
        QCOMPARE(motion.pulseCount(), 1); // the running pulses go on, not restarted
        motion.advance(3500);
        QVERIFY(!motion.pulsing());
        motion.update(located(30, 60, true), located(40, 70, true));
        QVERIFY(motion.pulsing());
        QCOMPARE(motion.pulseCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWorldMap)
#include "tst_world_map.moc"
