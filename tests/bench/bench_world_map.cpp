// Prints the cost of one dot-grid paint (the whole map redrawn, as during a move) at the
// portrait size, on a raster image like the one a painted item renders into.
//   bench_world_map [paints]

#include "components/world_map/dot_grid_layer.h"
#include "components/world_map/map_projection.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

using namespace corvana::worldmap;

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const int paints = argc > 1 ? std::atoi(argv[1]) : 500;
    (void)LandMask::embedded(); // parsed once, outside the timing

    for (const qreal dpr : {1.0, 2.0}) {
        QImage image(QSize(400, 647) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < paints; ++i) {
            image.fill(Qt::transparent);
            QPainter painter(&image);
            // A view that moves a little every frame, as in a glide from Tokyo to Frankfurt.
            const double t = double(i) / paints;
            const DotGridView view{35.7 + 14.4 * t, 139.7 - 131 * t, 4.5, 0.5, 400, 647};
            paintDotGrid(painter, view, QColor(0x42, 0x13, 0xB2, 128));
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6 / paints;
        std::printf("dot grid 400x647 @%.0fx: %.3f ms per paint (%d paints)\n", dpr, ms, paints);
    }
    return 0;
}
