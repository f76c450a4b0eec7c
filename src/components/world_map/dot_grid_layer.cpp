/*
 * Paints the land of the dot map as a grid of dots fixed in pixel space: the grid points stay put,
 * and a moving camera changes which mask cell lies under each. The setters store a new value and
 * ask for a repaint, and paint joins the stored view with the item's current size and passes it to
 * paintDotGrid. That function draws one dot into an image and stamps it wherever the mask says
 * land.
 */
#include "components/world_map/dot_grid_layer.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace corvana::worldmap {

namespace {

constexpr int kSpacing = 8;
constexpr double kDotRadius = 2.4;
// The dot sprite spans a little more than the dot so its antialiased rim is not cut.
constexpr int kSpriteSize = 6;

QImage dotSprite(const QColor &color, qreal dpr)
{
    // The image is sized in device pixels but drawn in logical ones: at a ratio of 1.5 it is 9
    // pixels square for 6 logical units, so dots stay sharp on scaled screens.
    const int pixels = static_cast<int>(std::ceil(kSpriteSize * dpr));
    QImage sprite(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    sprite.setDevicePixelRatio(dpr);
    QPainter p(&sprite);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(kSpriteSize / 2.0, kSpriteSize / 2.0), kDotRadius, kDotRadius);
    return sprite;
}

} // namespace

QColor dotGridColor(const QColor &primary, bool dark)
{
    QColor color = primary;
    color.setAlphaF(dark ? 0.5f : 0.1f);
    return color;
}

void paintDotGrid(QPainter &painter, const DotGridView &view, const QColor &color, const LandMask &mask)
{
    if (view.width <= 0 || view.height <= 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage sprite = dotSprite(color, dpr);
    // Both loops run up to and including this count, so a dot whose centre lies past the edge
    // still shows its rim: a width of 103 gives 13, and the dot at 104 begins at 101.6.
    const int columns = static_cast<int>(std::ceil(view.width / kSpacing));
    const int rows = static_cast<int>(std::ceil(view.height / kSpacing));

    // The mask column depends on x alone and the mask row on y alone: look each up once.
    std::vector<int> maskColumns(columns + 1);
    for (int col = 0; col <= columns; ++col)
        maskColumns[col] = dotMaskColumn(view, col * kSpacing);

    painter.save();
    painter.setClipRect(QRectF(0, 0, view.width, view.height));
    constexpr double kOffset = kSpriteSize / 2.0;
    for (int row = 0; row <= rows; ++row) {
        const double y = row * kSpacing;
        // Beyond a pole the row is -1 or 360, and the whole line of dots is left out.
        const int maskRow = dotMaskRow(view, y);
        if (maskRow < 0 || maskRow >= LandMask::kRows)
            continue;
        for (int col = 0; col <= columns; ++col) {
            if (mask.isLand(maskRow, maskColumns[col]))
                painter.drawImage(QPointF(col * kSpacing - kOffset, y - kOffset), sprite);
        }
    }
    painter.restore();
}

DotGridLayer::DotGridLayer(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setEnabled(false);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void DotGridLayer::paint(QPainter *painter)
{
    // setView never fills in the size, so the copy takes it from the item at paint time.
    DotGridView view = m_view;
    view.width = width();
    view.height = height();
    if (m_radius > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius);
        painter->setClipPath(shape);
    }
    paintDotGrid(*painter, view, m_color);
}

void DotGridLayer::setView(double latitude, double longitude, double zoom, double centerShift)
{
    if (latitude == m_view.latitude && longitude == m_view.longitude && zoom == m_view.zoom
        && centerShift == m_view.centerShift)
        return;
    m_view.latitude = latitude;
    m_view.longitude = longitude;
    m_view.zoom = zoom;
    m_view.centerShift = centerShift;
    update();
}

void DotGridLayer::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    update();
}

void DotGridLayer::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

} // namespace corvana::worldmap
