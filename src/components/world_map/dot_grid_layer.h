#pragma once

#include "components/world_map/map_projection.h"

#include <QColor>
#include <QQuickPaintedItem>

class QPainter;

namespace corvana::worldmap {

// Dot colour of the grid: the primary colour, strong on dark backgrounds and faint on light ones.
[[nodiscard]] QColor dotGridColor(const QColor &primary, bool dark);

// Draws the land dots of a view: one filled circle of radius 2.4 every 8 pixels where the
// mask cell under it is land. One pre-rendered dot is blitted at each position.
void paintDotGrid(
    QPainter &painter, const DotGridView &view, const QColor &color, const LandMask &mask = LandMask::embedded());

// The dot-grid layer of the dot map; repaints only when the view or the colour changes.
class DotGridLayer : public QQuickPaintedItem
{
    Q_OBJECT
public:
    explicit DotGridLayer(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;
    void setView(double latitude, double longitude, double zoom, double centerShift);
    void setColor(const QColor &color);
    void setRadius(double radius);

private:
    double m_radius = 0;
    DotGridView m_view;
    QColor m_color;
};

} // namespace corvana::worldmap
