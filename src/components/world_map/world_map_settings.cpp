/*
 * Reads the choice of map from the build configuration on each call.
 */
#include "components/world_map/world_map_settings.h"

#include "config/build_config.h"

namespace corvana::worldmap {

bool WorldMapSettings::useDotMap()
{
    return config().isTrue(QStringLiteral("use_dot_map"));
}

} // namespace corvana::worldmap
