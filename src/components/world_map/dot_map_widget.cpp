/*
 * Joins a grid layer and a glowing marker into one map whose camera zooms in on a known location.
 * syncLayers reads the camera once and gives the same position to both layers, so the marker stays
 * on its spot of land while the camera glides.
 */
#include "components/world_map/dot_map_widget.h"

#include "components/world_map/dot_grid_layer.h"
#include "components/world_map/map_marker_layer.h"
#include "components/world_map/map_projection.h"

namespace corvana::worldmap {

DotMapWidget::DotMapWidget(QQuickItem *parent)
    : WorldMapItem(&DotMapWidget::targetFor, {kDefaultLatitude, kDefaultLongitude, 2.5},
        new MapMarkerLayer(MapMarkerLayer::Style::Glow), parent)
    , m_grid(new DotGridLayer(this))
{ }

MapPoint DotMapWidget::targetFor(const MapInputs &inputs)
{
    if (!inputs.hasLocation())
        return {kDefaultLatitude, kDefaultLongitude, 2.5};
    return {*inputs.latitude, *inputs.longitude, 4.5};
}

void DotMapWidget::syncLayers()
{
    const MapPoint camera = motion().current();
    const double shift = appliedInputs().centerShift;
    m_grid->setSize(size());
    m_grid->setView(camera.latitude, camera.longitude, camera.zoom, shift);
    m_grid->setColor(dotGridColor(primaryColor(), dark()));
    m_grid->setRadius(radius());

    DotGridView view{camera.latitude, camera.longitude, camera.zoom, shift, width(), height()};
    // The view is centred on the camera's longitude, so the marker's x is the middle.
    marker()->placeAt({width() / 2, markerY(view)});
}

} // namespace corvana::worldmap
