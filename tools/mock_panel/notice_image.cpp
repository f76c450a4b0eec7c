/*
 * Paints a 640 by 240 banner in memory and returns it as PNG bytes. The name picks a pair of
 * colours, a loop blends them across the image and lightens the pixels inside three fixed circles,
 * and Qt then encodes the result through an in-memory buffer. Nothing is cached or shared between
 * calls, so equal names are drawn again each time. An empty result means either an unknown name or
 * a failed encoding.
 */
#include "records.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cmath>

namespace mockpanel {

// A soft two-colour gradient with a few translucent circles: enough for a notice banner to
// look like one. Drawn pixel by pixel, so no GUI application object is needed.
std::optional<std::string> noticeImagePng(const std::string &name)
{
    struct Palette
    {
        QRgb from;
        QRgb to;
    };
    Palette palette;
    // The match is exact and comes before any drawing, so a name with an extension or in another
    // case gets nothing.
    if (name == "notice1")
        palette = {qRgb(0x1E, 0x88, 0xE5), qRgb(0x26, 0xC6, 0xDA)};
    else if (name == "notice2")
        palette = {qRgb(0xF5, 0x7C, 0x00), qRgb(0xFF, 0xCA, 0x28)};
    else
        return std::nullopt;

    constexpr int width = 640;
    constexpr int height = 240;
    struct Circle
    {
        double x, y, r;
    };
    constexpr Circle circles[] = {{520, 60, 90}, {600, 200, 60}, {80, 210, 70}};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 stores a pixel as one 32-bit value, which is what lets a scan line be
        // written as an array of QRgb.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Averages the horizontal and vertical progress, so t runs from 0 at the top left to
            // just under 1 at the bottom right. At x 320, y 120 it is 0.5, which turns notice1's
            // red of 30 and 38 into 34.
            const double t = (double(x) / width + double(y) / height) / 2;
            double r = qRed(palette.from) + t * (qRed(palette.to) - qRed(palette.from));
            double g = qGreen(palette.from) + t * (qGreen(palette.to) - qGreen(palette.from));
            double b = qBlue(palette.from) + t * (qBlue(palette.to) - qBlue(palette.from));
            for (const Circle &c : circles) {
                if (std::hypot(x - c.x, y - c.y) < c.r) {
                    // Moves the channel 18% of the way to white, so it can't pass 255: 100 becomes
                    // 117.9 + 10, that is 127.9, and is cut to 127 when stored.
                    r += (255 - r) * 0.18;
                    g += (255 - g) * 0.18;
                    b += (255 - b) * 0.18;
                }
            }
            line[x] = qRgb(int(r), int(g), int(b));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes.toStdString();
}

} // namespace mockpanel
