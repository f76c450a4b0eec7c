/*
 * Turns property changes into camera motion and keeps the marker and the subclass's layers in step
 * with it. Location, connection and centre shift go into a pending set, which a queued applyInputs
 * hands to the motion and then copies to the applied set. Label, theme and shape values do not
 * affect the motion, so their setters refresh the layers directly. While the motion is active the
 * clock calls tick, and each reported change passes through sync, which updates the marker, calls
 * syncLayers and emits frameChanged.
 */
#include "components/world_map/world_map_item.h"

#include "components/world_map/map_marker_layer.h"
#include "components/world_map/map_projection.h"

#include <cmath>
#include <utility>

namespace corvana::worldmap {

namespace {

// QML's undefined arrives as an invalid variant and its null as a Nullptr one; both mean no
// coordinate. NaN is refused too, because it never equals itself and would defeat the setters'
// check for an unchanged value.
std::optional<double> coordinate(const QVariant &value)
{
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr)
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

QVariant toVariant(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

WorldMapItem::WorldMapItem(MapMotion::TargetRule target, MapPoint initial, MapMarkerLayer *marker, QQuickItem *parent)
    : QQuickItem(parent)
    , m_motion(std::move(target), initial)
    , m_marker(marker)
    , m_clock([this](int elapsed) { tick(elapsed); })
{
    setClip(true);
    // Owned as well as drawn by the map: a visual parent alone does not delete its children.
    m_marker->setParent(this);
    m_marker->setParentItem(this);
    // Siblings with equal z are painted in the order they were added, so without this a layer
    // added later by a subclass would cover the marker.
    m_marker->setZ(1);
    m_marker->setVisible(false);
}

WorldMapItem::~WorldMapItem() = default;

QVariant WorldMapItem::latitude() const
{
    return toVariant(m_pending.latitude);
}
QVariant WorldMapItem::longitude() const
{
    return toVariant(m_pending.longitude);
}

// Compares with and stores into the pending inputs, which the getter also reads, so a caller gets
// its value back before the motion has seen it.
void WorldMapItem::setLatitude(const QVariant &value)
{
    const auto next = coordinate(value);
    if (next == m_pending.latitude)
        return;
    m_pending.latitude = next;
    emit latitudeChanged();
    inputsChanged();
}

void WorldMapItem::setLongitude(const QVariant &value)
{
    const auto next = coordinate(value);
    if (next == m_pending.longitude)
        return;
    m_pending.longitude = next;
    emit longitudeChanged();
    inputsChanged();
}

void WorldMapItem::setConnected(bool connected)
{
    if (connected == m_pending.connected)
        return;
    m_pending.connected = connected;
    emit connectedChanged();
    inputsChanged();
}

void WorldMapItem::setCenterShift(double shift)
{
    if (shift == m_pending.centerShift)
        return;
    m_pending.centerShift = shift;
    emit centerShiftChanged();
    inputsChanged();
}

void WorldMapItem::setCity(const QString &city)
{
    if (city == m_city)
        return;
    m_city = city;
    emit cityChanged();
    sync();
}

void WorldMapItem::setCountry(const QString &country)
{
    if (country == m_country)
        return;
    m_country = country;
    emit countryChanged();
    sync();
}

void WorldMapItem::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
    sync();
}

void WorldMapItem::setPrimaryColor(const QColor &color)
{
    if (color == m_primary)
        return;
    m_primary = color;
    emit primaryColorChanged();
    sync();
}

void WorldMapItem::setFontFamily(const QString &family)
{
    if (family == m_fontFamily)
        return;
    m_fontFamily = family;
    emit fontFamilyChanged();
    sync();
}

// The radius is not passed on by sync itself; a subclass reads it in syncLayers.
void WorldMapItem::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    emit radiusChanged();
    sync();
}

QString WorldMapItem::label() const
{
    return locationLabel(m_city, m_country);
}

// Uses the applied connection state, so the colour changes in the same pass as the motion rather
// than when the property is set.
QColor WorldMapItem::markerColor() const
{
    return m_applied.connected ? kConnectedGreen : m_primary;
}

void WorldMapItem::inputsChanged()
{
    // During creation the inputs arrive one by one; componentComplete applies them at once.
    if (!isComponentComplete() || m_applyQueued)
        return;
    // The flag folds several changes into one queued call: setting latitude and then longitude
    // posts applyInputs once, and it sees both.
    m_applyQueued = true;
    QMetaObject::invokeMethod(this, &WorldMapItem::applyInputs, Qt::QueuedConnection);
}

// May also be called directly while a queued call is waiting. That call still runs later, with
// whatever inputs are pending by then.
void WorldMapItem::applyInputs()
{
    m_applyQueued = false;
    if (!m_started) {
        m_started = true;
        m_motion.start(m_pending);
    } else {
        m_motion.update(m_applied, m_pending);
    }
    // Copied only after update, which needs the old and the new inputs side by side.
    m_applied = m_pending;
    if (m_motion.active())
        m_clock.restartIfIdle();
    sync();
}

void WorldMapItem::componentComplete()
{
    // The base call must come first: it makes isComponentComplete true, which inputsChanged and
    // subclasses test.
    QQuickItem::componentComplete();
    applyInputs();
}

void WorldMapItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere change of position leaves the layers as they are, since they are laid out in the
    // item's own coordinates.
    if (newGeometry.size() != oldGeometry.size())
        sync();
}

void WorldMapItem::advance(int elapsedMs)
{
    if (m_motion.advance(elapsedMs))
        sync();
}

// The clock stops once the motion has nothing left to do, and applyInputs starts it again when new
// inputs set the motion going.
void WorldMapItem::tick(int elapsedMs)
{
    advance(elapsedMs);
    if (!m_motion.active())
        m_clock.stop();
}

void WorldMapItem::sync()
{
    m_marker->setVisible(m_applied.hasLocation());
    m_marker->setPulse(m_motion.pulseValue());
    m_marker->setColor(markerColor());
    m_marker->setLabel(label());
    m_marker->setDark(m_dark);
    m_marker->setFontFamily(m_fontFamily);
    syncLayers();
    // Emitted on every pass, even without camera movement, because the label and marker visibility
    // properties also notify through it.
    emit frameChanged();
}

} // namespace corvana::worldmap
