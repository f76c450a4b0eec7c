/*
 * Turns elapsed milliseconds into a camera position and a pulse phase. update compares old and new
 * inputs and starts or stops the two motions, advance runs their clocks, and current and
 * pulseValue work out the present state from the stored times. MotionClock passes the time between
 * ticks to a callback; it has no end of its own and runs until stopped.
 */
#include "components/world_map/map_motion.h"

#include "components/world_map/map_projection.h"

#include <algorithm>
#include <utility>

namespace corvana::worldmap {

MapMotion::MapMotion(TargetRule target, MapPoint initial, MapMotionTimings timings)
    : m_target(std::move(target))
    , m_timings(timings)
    , m_from(initial)
    , m_to(initial)
{ }

void MapMotion::start(const MapInputs &inputs)
{
    retarget(m_target(inputs), false);
    updatePulse(inputs.pulseWanted());
}

void MapMotion::update(const MapInputs &before, const MapInputs &after)
{
    const bool locationChanged = before.latitude != after.latitude || before.longitude != after.longitude;
    if (locationChanged)
        retarget(m_target(after), before.hasLocation());
    else if (before.centerShift != after.centerShift)
        retarget(m_target(after), false);
    if (locationChanged || before.connected != after.connected)
        updatePulse(after.pulseWanted());
}

void MapMotion::retarget(const MapPoint &target, bool animate)
{
    // Zoom is not compared, so a target that differs in zoom alone is snapped to.
    if (animate && (target.latitude != m_to.latitude || target.longitude != m_to.longitude)) {
        // Read before the fields change, so that a glide cut short goes on from where the camera
        // is now. The start may leave the usual range: from 170 to -170 it becomes -190, a path of
        // 20 degrees.
        MapPoint from = current();
        // Glide the short way round: from 170° E to 170° W crosses the date line, not Asia.
        from.longitude = target.longitude + wrapLongitude(from.longitude - target.longitude);
        m_from = from;
        m_to = target;
        m_moveElapsedMs = 0;
        m_moving = true;
        return;
    }
    m_from = target;
    m_to = target;
    m_moving = false;
}

void MapMotion::updatePulse(bool wanted)
{
    // A running series is not restarted, but a finished one is, for example by a new location
    // while still connected.
    if (wanted && !m_pulsing) {
        m_pulseCount = 0;
        m_pulseElapsedMs = 0;
        m_pulsing = true;
    } else if (!wanted && m_pulsing) {
        m_pulsing = false;
        m_pulseElapsedMs = 0;
    }
}

bool MapMotion::advance(int elapsedMs)
{
    if (elapsedMs <= 0)
        return false;
    // Both calls are made before the results are joined; a direct || would hold the pulse still
    // during a glide.
    const bool moved = advanceMove(elapsedMs);
    const bool pulsed = advancePulse(elapsedMs);
    return moved || pulsed;
}

bool MapMotion::advanceMove(int elapsedMs)
{
    if (!m_moving)
        return false;
    m_moveElapsedMs = std::min(m_timings.moveMs, m_moveElapsedMs + elapsedMs);
    if (m_moveElapsedMs >= m_timings.moveMs) {
        m_from = m_to;
        m_moving = false;
    }
    return true;
}

bool MapMotion::advancePulse(int elapsedMs)
{
    if (!m_pulsing)
        return false;
    m_pulseElapsedMs += elapsedMs;
    // A long frame may finish one pulse and run into the next.
    while (m_pulseElapsedMs >= m_timings.pulseMs) {
        // With pulses of 2000 ms, 1900 plus 300 counts one and carries 200 into the next; after
        // the last pulse the rest is dropped.
        ++m_pulseCount;
        if (m_pulseCount >= m_timings.pulsesPerStart) {
            m_pulseCount = 0;
            m_pulsing = false;
            m_pulseElapsedMs = 0;
            return true;
        }
        m_pulseElapsedMs -= m_timings.pulseMs;
    }
    return true;
}

double MapMotion::moveProgress() const
{
    return m_moving ? double(m_moveElapsedMs) / m_timings.moveMs : 1.0;
}

double MapMotion::pulseValue() const
{
    return m_pulsing ? double(m_pulseElapsedMs) / m_timings.pulseMs : 0.0;
}

MapPoint MapMotion::current() const
{
    const double e = easeInOutCubic(moveProgress());
    return {m_from.latitude + (m_to.latitude - m_from.latitude) * e,
        m_from.longitude + (m_to.longitude - m_from.longitude) * e, m_from.zoom + (m_to.zoom - m_from.zoom) * e};
}

MotionClock::MotionClock(std::function<void(int)> tick, QObject *parent)
    : QAbstractAnimation(parent)
    , m_tick(std::move(tick))
{ }

void MotionClock::restartIfIdle()
{
    if (state() == QAbstractAnimation::Running)
        return;
    // The animation's time begins again at zero, so the last seen time must go back with it,
    // before the first tick.
    m_last = 0;
    start();
}

void MotionClock::updateCurrentTime(int currentTime)
{
    const int elapsed = currentTime - m_last;
    m_last = currentTime;
    if (elapsed > 0)
        m_tick(elapsed);
}

} // namespace corvana::worldmap
