#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace corvana::worldmap {

// The build's choice of world map for the views.
class WorldMapSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The dot-grid map when the build setting "use_dot_map" is exactly "true"; the tile map otherwise.
    Q_PROPERTY(bool useDotMap READ useDotMap CONSTANT)
public:
    explicit WorldMapSettings(QObject *parent = nullptr)
        : QObject(parent)
    { }
    [[nodiscard]] static bool useDotMap();
};

} // namespace corvana::worldmap
