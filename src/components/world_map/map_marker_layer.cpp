/*
 * Paints the location marker from back to front: a pulse ring, a translucent halo, a solid dot and
 * a label with a thin outline. All of it is laid out around one anchor point in a layer of fixed
 * size, which placeAt moves as a whole. The setters go through assign, which asks for a repaint
 * only when the value differs, so a caller can pass in unchanged values without causing one.
 */
#include "components/world_map/map_marker_layer.h"

#include "components/world_map/map_projection.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace corvana::worldmap {

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

} // namespace

MapMarkerLayer::MapMarkerLayer(Style style, QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_style(style)
{
    setAntialiasing(true);
    setSize({kWidth, kHeight});
    setEnabled(false);
}

template <typename T> void MapMarkerLayer::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    update();
}

void MapMarkerLayer::placeAt(QPointF centre)
{
    // A centre of (300, 200) puts the layer's top left corner at (200, 160).
    setPosition(centre - QPointF(kAnchorX, kAnchorY));
}

void MapMarkerLayer::setPulse(double value)
{
    assign(m_pulse, value);
}
void MapMarkerLayer::setColor(const QColor &color)
{
    assign(m_color, color);
}
void MapMarkerLayer::setLabel(const QString &label)
{
    assign(m_label, label);
}
void MapMarkerLayer::setDark(bool dark)
{
    assign(m_dark, dark);
}
void MapMarkerLayer::setFontFamily(const QString &family)
{
    assign(m_fontFamily, family);
}

void MapMarkerLayer::paint(QPainter *painter)
{
    const QPointF c(kAnchorX, kAnchorY);
    painter->setRenderHint(QPainter::Antialiasing);

    if (m_pulse > 0) {
        const bool glow = m_style == Style::Glow;
        const double e = glow ? easeOut(m_pulse) : m_pulse;
        // The ring grows from the dot's own edge, 6, to 32 while it fades to nothing, and so stays
        // inside the layer, whose anchor is 40 from the top. For Disc at a pulse of 0.5 the radius
        // is 19 and the opacity 0.175.
        const double radius = 6 + 26 * e;
        painter->setPen(QPen(withAlpha(m_color, (glow ? 0.3 : 0.35) * (1 - e)), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(c, radius, radius);
    }

    painter->setPen(Qt::NoPen);
    if (m_style == Style::Glow) {
        QRadialGradient gradient(c, 16);
        // The tint is even out to 0.3 of 16, or 4.8, which lies under the solid dot; the part that
        // shows around the dot is already fading.
        gradient.setColorAt(0, withAlpha(m_color, 0.2));
        gradient.setColorAt(0.3, withAlpha(m_color, 0.2));
        gradient.setColorAt(1, withAlpha(m_color, 0));
        painter->setBrush(gradient);
        painter->drawEllipse(c, 16, 16);
    } else {
        painter->setBrush(withAlpha(m_color, 0.18));
        painter->drawEllipse(c, 14, 14);
    }
    painter->setBrush(m_color);
    painter->drawEllipse(c, 6, 6);

    if (m_label.isEmpty())
        return;
    QFont font(m_fontFamily);
    font.setPixelSize(11);
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    constexpr double kMaxWidth = 160;
    const QString text = metrics.elidedText(m_label, Qt::ElideRight, kMaxWidth);
    // Text cut to 160 leaves 20 on each side of the 200 wide layer, room for the shifted outline
    // copies.
    const QRectF box(c.x() - kMaxWidth / 2, c.y() + 22, kMaxWidth, metrics.height());
    // A faint halo in the background's tone keeps the label legible over dense land dots.
    painter->setPen(m_dark ? QColor::fromRgbF(0, 0, 0, 0.35f) : QColor::fromRgbF(1, 1, 1, 0.6f));
    for (const QPointF offset : {QPointF(-0.75, 0), QPointF(0.75, 0), QPointF(0, -0.75), QPointF(0, 0.75)})
        painter->drawText(box.translated(offset), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
    painter->setPen(m_dark ? QColor::fromRgbF(1, 1, 1, 0.7f) : QColor::fromRgbF(0, 0, 0, 0.54f));
    painter->drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
}

} // namespace corvana::worldmap
