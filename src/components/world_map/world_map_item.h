#pragma once

#include "components/world_map/map_motion.h"

#include <QColor>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace corvana::worldmap {

class MapMarkerLayer;

// What both world maps share: the inputs (location, proxy state, label, how far the view sits
// south of the marker, theme), the motion that follows them, and the marker layer. Inputs set
// together in one binding pass (latitude then longitude) are applied together, so a new
// location is one move and never two.
class WorldMapItem : public QQuickItem
{
    Q_OBJECT
    QML_ANONYMOUS
    // A number, or undefined/null when no location is known.
    Q_PROPERTY(QVariant latitude READ latitude WRITE setLatitude NOTIFY latitudeChanged)
    Q_PROPERTY(QVariant longitude READ longitude WRITE setLongitude NOTIFY longitudeChanged)
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY connectedChanged)
    Q_PROPERTY(QString city READ city WRITE setCity NOTIFY cityChanged)
    Q_PROPERTY(QString country READ country WRITE setCountry NOTIFY countryChanged)
    Q_PROPERTY(double centerShift READ centerShift WRITE setCenterShift NOTIFY centerShiftChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QColor primaryColor READ primaryColor WRITE setPrimaryColor NOTIFY primaryColorChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY fontFamilyChanged)
    // Corner radius of the map's shape, for a map inside a rounded card.
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // The camera as it moves, and the pulse, for views and tests that follow them.
    Q_PROPERTY(double currentLatitude READ currentLatitude NOTIFY frameChanged)
    Q_PROPERTY(double currentLongitude READ currentLongitude NOTIFY frameChanged)
    Q_PROPERTY(double currentZoom READ currentZoom NOTIFY frameChanged)
    Q_PROPERTY(double pulseValue READ pulseValue NOTIFY frameChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY frameChanged)
    Q_PROPERTY(bool pulsing READ pulsing NOTIFY frameChanged)
    Q_PROPERTY(bool markerVisible READ markerVisible NOTIFY frameChanged)
    Q_PROPERTY(QString label READ label NOTIFY frameChanged)
public:
    ~WorldMapItem() override;

    [[nodiscard]] QVariant latitude() const;
    [[nodiscard]] QVariant longitude() const;
    [[nodiscard]] bool connected() const { return m_pending.connected; }
    [[nodiscard]] QString city() const { return m_city; }
    [[nodiscard]] QString country() const { return m_country; }
    [[nodiscard]] double centerShift() const { return m_pending.centerShift; }
    [[nodiscard]] bool dark() const { return m_dark; }
    [[nodiscard]] QColor primaryColor() const { return m_primary; }
    [[nodiscard]] QString fontFamily() const { return m_fontFamily; }
    [[nodiscard]] double radius() const { return m_radius; }
    void setLatitude(const QVariant &value);
    void setLongitude(const QVariant &value);
    void setConnected(bool connected);
    void setCity(const QString &city);
    void setCountry(const QString &country);
    void setCenterShift(double shift);
    void setDark(bool dark);
    void setPrimaryColor(const QColor &color);
    void setFontFamily(const QString &family);
    void setRadius(double radius);

    [[nodiscard]] double currentLatitude() const { return m_motion.current().latitude; }
    [[nodiscard]] double currentLongitude() const { return m_motion.current().longitude; }
    [[nodiscard]] double currentZoom() const { return m_motion.current().zoom; }
    [[nodiscard]] double pulseValue() const { return m_motion.pulseValue(); }
    [[nodiscard]] bool moving() const { return m_motion.moving(); }
    [[nodiscard]] bool pulsing() const { return m_motion.pulsing(); }
    [[nodiscard]] bool markerVisible() const { return m_applied.hasLocation(); }
    [[nodiscard]] QString label() const;

    // Applies inputs set since the last pass now instead of on the next turn of the event loop.
    Q_INVOKABLE void applyInputs();
    // Runs the motion forward by hand (tests, screenshots); the frame clock does it otherwise.
    Q_INVOKABLE void advance(int elapsedMs);

signals:
    void latitudeChanged();
    void longitudeChanged();
    void connectedChanged();
    void cityChanged();
    void countryChanged();
    void centerShiftChanged();
    void darkChanged();
    void primaryColorChanged();
    void fontFamilyChanged();
    void radiusChanged();
    void frameChanged();

protected:
    WorldMapItem(MapMotion::TargetRule target, MapPoint initial, MapMarkerLayer *marker, QQuickItem *parent);

    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

    // Brings the layers in line with the motion and the inputs.
    virtual void syncLayers() = 0;

    [[nodiscard]] const MapInputs &appliedInputs() const { return m_applied; }
    [[nodiscard]] const MapMotion &motion() const { return m_motion; }
    [[nodiscard]] MapMarkerLayer *marker() const { return m_marker; }
    [[nodiscard]] QColor markerColor() const;

private:
    void inputsChanged();
    void sync();
    void tick(int elapsedMs);

    MapInputs m_pending;
    MapInputs m_applied;
    bool m_started = false;
    bool m_applyQueued = false;
    QString m_city;
    QString m_country;
    bool m_dark = false;
    QColor m_primary{0x42, 0x13, 0xB2};
    QString m_fontFamily;
    double m_radius = 0;
    MapMotion m_motion;
    MapMarkerLayer *m_marker;
    MotionClock m_clock;
};

} // namespace corvana::worldmap
