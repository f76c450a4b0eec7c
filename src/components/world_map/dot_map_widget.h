#pragma once

#include "components/world_map/world_map_item.h"

namespace corvana::worldmap {

class DotGridLayer;

// The world drawn as a grid of land dots from the embedded mask, with the exit location's
// marker. Zoom 4.5 around a known location, 2.5 around the default point without one.
class DotMapWidget : public WorldMapItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit DotMapWidget(QQuickItem *parent = nullptr);

    static MapPoint targetFor(const MapInputs &inputs);

protected:
    void syncLayers() override;

private:
    DotGridLayer *m_grid;
};

} // namespace corvana::worldmap
