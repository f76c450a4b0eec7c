/*
 * Paints a map view as a grid of land dots into an image and shows that image as a scene graph
 * texture. The setters and a change of size mark the layer dirty and request an update;
 * updatePaintNode then renders the grid anew and swaps the texture. While the layer is not dirty,
 * the existing texture is reused and only the node's rectangle is set again. The painting itself
 * stamps one dot sprite at every grid position whose mask cell is land.
 */
#include "components/world_map/dot_grid_layer.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QtMath>

#include <cmath>
#include <memory>
#include <vector>

namespace corvana::worldmap {

namespace {

constexpr int kSpacing = 8;
constexpr double kDotRadius = 2.4;
// The dot sprite spans a little more than the dot so its antialiased rim is not cut.
constexpr int kSpriteSize = 6;

QImage dotSprite(const QColor &color, qreal dpr)
{
    // Rounded up to whole device pixels: at a ratio of 1.5 the sprite is 9 pixels wide.
    const int pixels = static_cast<int>(std::ceil(kSpriteSize * dpr));
    QImage sprite(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    // Set before the painter opens, so the ellipse below is given in logical units at any ratio.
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
    // Replaces whatever alpha the primary colour had.
    color.setAlphaF(dark ? 0.5f : 0.1f);
    return color;
}

void paintDotGrid(QPainter &painter, const DotGridView &view, const QColor &color, const LandMask &mask)
{
    if (view.width <= 0 || view.height <= 0)
        return;
    // The sprite is made at the device's own ratio, so its dots are as fine as the target allows.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage sprite = dotSprite(color, dpr);
    // The loops include this last index: a view 96 wide gives 12, and the dot at x = 96 still
    // shows its left half.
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
        const int maskRow = dotMaskRow(view, y);
        // Rows beyond the mask's top or bottom have no cell to look up and stay empty.
        if (maskRow < 0 || maskRow >= LandMask::kRows)
            continue;
        for (int col = 0; col <= columns; ++col) {
            if (mask.isLand(maskRow, maskColumns[col]))
                painter.drawImage(QPointF(col * kSpacing - kOffset, y - kOffset), sprite);
        }
    }
    painter.restore();
}

namespace {

// The layer's node: the image node that draws the grid and the texture it shows, which the
// node owns so that a new one can replace it (and the old one goes at once) on any Qt version.
class GridNode : public QSGNode
{
public:
    explicit GridNode(QSGImageNode *image)
        : image(image)
    {
        // As a child, the image node is deleted together with this node.
        appendChildNode(image);
    }
    // The texture goes before the child node that points at it.
    ~GridNode() override = default;

    void show(QSGTexture *next)
    {
        // The image node must point at the new texture before reset deletes the old one.
        image->setTexture(next);
        texture.reset(next);
    }

    QSGImageNode *image;
    std::unique_ptr<QSGTexture> texture;
};

} // namespace

DotGridLayer::DotGridLayer(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents);
    setEnabled(false);
}

QImage DotGridLayer::render(qreal devicePixelRatio) const
{
    const QSize pixels(qCeil(width() * devicePixelRatio), qCeil(height() * devicePixelRatio));
    if (pixels.isEmpty())
        return QImage();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The stored view holds only the camera; the size is filled in here from the item, so it
    // cannot go stale.
    DotGridView view = m_view;
    view.width = width();
    view.height = height();
    if (m_radius > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius);
        painter.setClipPath(shape);
    }
    paintDotGrid(painter, view, m_color);
    return image;
}

QSGNode *DotGridLayer::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<GridNode *>(old);
    QQuickWindow *shownIn = window();
    if (!shownIn || width() <= 0 || height() <= 0) {
        // The texture goes with the node, so the layer is marked dirty to have the next node
        // filled.
        delete node;
        m_dirty = true;
        return nullptr;
    }
    if (!node) {
        // A new node has no texture yet, even if nothing in the view has changed.
        node = new GridNode(shownIn->createImageNode());
        m_dirty = true;
    }
    if (m_dirty) {
        const QImage image = render(shownIn->effectiveDevicePixelRatio());
        node->show(shownIn->createTextureFromImage(image));
        m_dirty = false;
    }
    node->image->setRect(boundingRect());
    node->image->setFiltering(QSGTexture::Linear);
    return node;
}

void DotGridLayer::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move keeps the texture, since the grid depends on the size and not on the position.
    if (newGeometry.size() != oldGeometry.size())
        repaint();
}

void DotGridLayer::repaint()
{
    // The flag must accompany update(), which alone would only lead to the old texture being shown
    // again.
    m_dirty = true;
    update();
}

void DotGridLayer::setView(double latitude, double longitude, double zoom, double centerShift)
{
    // Rendering repaints the whole grid, so setting the same camera again must cost nothing.
    if (latitude == m_view.latitude && longitude == m_view.longitude && zoom == m_view.zoom
        && centerShift == m_view.centerShift)
        return;
    m_view.latitude = latitude;
    m_view.longitude = longitude;
    m_view.zoom = zoom;
    m_view.centerShift = centerShift;
    repaint();
}

void DotGridLayer::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    repaint();
}

void DotGridLayer::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    repaint();
}

} // namespace corvana::worldmap
