#pragma once

#include <QAbstractAnimation>

#include <functional>
#include <optional>

namespace corvana::worldmap {

// What a map is given from outside.
struct MapInputs
{
    std::optional<double> latitude;
    std::optional<double> longitude;
    bool connected = false;
    double centerShift = 0.5;

    [[nodiscard]] bool hasLocation() const { return latitude.has_value() && longitude.has_value(); }
    [[nodiscard]] bool pulseWanted() const { return hasLocation() && connected; }
};

// A camera position: latitude, longitude and zoom.
struct MapPoint
{
    double latitude = 0;
    double longitude = 0;
    double zoom = 0;
    friend bool operator==(const MapPoint &, const MapPoint &) = default;
};

struct MapMotionTimings
{
    int moveMs = 1200;
    int pulseMs = 2000;
    int pulsesPerStart = 3;
};

// The moving and pulsing of a map, advanced by elapsed time so that it runs the same under the
// frame clock and in a test. The first location snaps; later changes glide over moveMs with
// easeInOutCubic; each start of a connection with a known location gives pulsesPerStart
// pulses, and losing either stops a running pulse at once.
class MapMotion
{
public:
    using TargetRule = std::function<MapPoint(const MapInputs &)>;

    MapMotion(TargetRule target, MapPoint initial, MapMotionTimings timings = {});

    // The first inputs: snap to their target, then decide on pulsing.
    void start(const MapInputs &inputs);
    // Inputs changed from `before` to `after`.
    void update(const MapInputs &before, const MapInputs &after);
    // Moves the camera to the target; animated only when asked and the target differs.
    void retarget(const MapPoint &target, bool animate);
    void updatePulse(bool wanted);

    // Runs the clocks forward; true when anything visible changed.
    bool advance(int elapsedMs);

    [[nodiscard]] MapPoint current() const;
    [[nodiscard]] MapPoint from() const { return m_from; }
    [[nodiscard]] MapPoint to() const { return m_to; }
    [[nodiscard]] double moveProgress() const;
    [[nodiscard]] bool moving() const { return m_moving; }
    [[nodiscard]] double pulseValue() const;
    [[nodiscard]] bool pulsing() const { return m_pulsing; }
    [[nodiscard]] int pulseCount() const { return m_pulseCount; }
    [[nodiscard]] bool active() const { return m_moving || m_pulsing; }

private:
    bool advanceMove(int elapsedMs);
    bool advancePulse(int elapsedMs);

    TargetRule m_target;
    MapMotionTimings m_timings;
    MapPoint m_from;
    MapPoint m_to;
    // Whole milliseconds, so that the ends are met exactly however the time was sliced.
    int m_moveElapsedMs = 0;
    bool m_moving = false;
    int m_pulseElapsedMs = 0;
    bool m_pulsing = false;
    int m_pulseCount = 0;
};

// Feeds a MapMotion from Qt's animation clock (in a window: the frame clock) while it is active.
class MotionClock : public QAbstractAnimation
{
public:
    explicit MotionClock(std::function<void(int)> tick, QObject *parent = nullptr);

    [[nodiscard]] int duration() const override { return -1; }
    void restartIfIdle();

protected:
    void updateCurrentTime(int currentTime) override;

private:
    std::function<void(int)> m_tick;
    int m_last = 0;
};

} // namespace corvana::worldmap
