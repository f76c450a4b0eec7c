#pragma once

#include "components/world_map/map_projection.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>

class QPainter;

namespace corvana::worldmap {

// Dot colour of the grid: the primary colour, strong on dark backgrounds and faint on light ones.
[[nodiscard]] QColor dotGridColor(const QColor &primary, bool dark);

// Draws the land dots of a view: one filled circle of radius 2.4 every 8 pixels where the
// mask cell under it is land. One pre-rendered dot is blitted at each position.
void paintDotGrid(
    QPainter &painter, const DotGridView &view, const QColor &color, const LandMask &mask = LandMask::embedded());

// The dot-grid layer of the dot map; repaints only when the view, the colour or the size
// changes. The grid is painted into one image of the size shown, which becomes the texture
// the scene graph draws: a painted item would keep a second copy of that image for each
// repaint to draw into.
class DotGridLayer : public QQuickItem
{
    Q_OBJECT
public:
    explicit DotGridLayer(QQuickItem *parent = nullptr);

    void setView(double latitude, double longitude, double zoom, double centerShift);
    void setColor(const QColor &color);
    void setRadius(double radius);

    // The grid as the layer shows it, at this device pixel ratio.
    [[nodiscard]] QImage render(qreal devicePixelRatio) const;

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void repaint();

    double m_radius = 0;
    DotGridView m_view;
    QColor m_color;
    bool m_dirty = true;
};

} // namespace corvana::worldmap
