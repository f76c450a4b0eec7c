// Renders the tray icon's vector source into the raster files the client ships:
//   corvana-tray-icon assets/tray_icon.svg assets
// writes tray_icon.png (64 px, what QSystemTrayIcon gets off Windows) and tray_icon.ico
// (16 to 64 px as 32-bit bitmaps, which every ICO reader understands, plus a 256 px PNG
// entry for high-density Windows shells). Run it again whenever the SVG changes.

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>
#include <QtEndian>

#include <cstdio>

namespace {

QImage render(QSvgRenderer &svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    // The ICO bitmaps carry straight (not premultiplied) alpha.
    return image.convertToFormat(QImage::Format_ARGB32);
}

void putLe16(QByteArray &out, quint16 value)
{
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), sizeof le);
}

void putLe32(QByteArray &out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), sizeof le);
}

// One ICO image as a BITMAPINFOHEADER, bottom-up BGRA rows and the 1-bit AND mask.
QByteArray bitmapEntry(const QImage &image)
{
    const int w = image.width();
    const int h = image.height();
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray out;
    putLe32(out, 40);
    putLe32(out, quint32(w));
    putLe32(out, quint32(h * 2)); // colour rows and mask rows
    putLe16(out, 1);
    putLe16(out, 32);
    putLe32(out, 0);
    putLe32(out, quint32(w * h * 4 + maskStride * h));
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const QRgb px = image.pixel(x, y);
            out.append(char(qBlue(px)));
            out.append(char(qGreen(px)));
            out.append(char(qRed(px)));
            out.append(char(qAlpha(px)));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x) {
            if (qAlpha(image.pixel(x, y)) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(row);
    }
    return out;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray icoFile(QSvgRenderer &svg)
{
    const QList<int> bitmapSizes{16, 24, 32, 48, 64};
    QList<std::pair<int, QByteArray>> entries;
    for (int size : bitmapSizes)
        entries.append({size, bitmapEntry(render(svg, size))});
    entries.append({256, pngBytes(render(svg, 256))});

    QByteArray out;
    putLe16(out, 0);
    putLe16(out, 1); // icon, not cursor
    putLe16(out, quint16(entries.size()));
    quint32 offset = quint32(6 + 16 * entries.size());
    for (const auto &[size, data] : entries) {
        out.append(char(size >= 256 ? 0 : size)); // 0 stands for 256
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0));
        out.append(char(0));
        putLe16(out, 1);
        putLe16(out, 32);
        putLe32(out, quint32(data.size()));
        putLe32(out, offset);
        offset += quint32(data.size());
    }
    for (const auto &entry : entries)
        out.append(entry.second);
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 3) {
        err << "usage: corvana-tray-icon SOURCE.svg OUTPUT_DIR\n";
        return 2;
    }
    QSvgRenderer svg(args[1]);
    if (!svg.isValid()) {
        err << "cannot read " << args[1] << "\n";
        return 1;
    }
    const QString dir = args[2];
    if (!writeFile(dir + QStringLiteral("/tray_icon.png"), pngBytes(render(svg, 64)))
        || !writeFile(dir + QStringLiteral("/tray_icon.ico"), icoFile(svg))) {
        err << "cannot write into " << dir << "\n";
        return 1;
    }
    return 0;
}
