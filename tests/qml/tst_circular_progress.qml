import QtQuick
import QtTest
import Corvana

Item {
    id: root
    width: 200
    height: 200

    Component {
        id: ringComponent
        CircularProgressPainter {
            width: 100; height: 100
            strokeWidth: 10
            progressColor: "#ff0000"
            trackColor: "#0000ff"
        }
    }

    TestCase {
        name: "CircularProgress"
        when: windowShown

        function pixel(image, x, y) {
            return String(image.pixel(x, y))
        }

        function test_clamping_data() {
            return [
                { tag: "below zero", progress: -0.5, clamped: 0 },
                { tag: "zero", progress: 0, clamped: 0 },
                { tag: "half", progress: 0.5, clamped: 0.5 },
                { tag: "above one", progress: 1.5, clamped: 1 },
            ]
        }

        function test_clamping(data) {
            const ring = createTemporaryObject(ringComponent, root, { progress: data.progress })
            compare(ring.clampedProgress, data.clamped)
            waitForRendering(ring)
            const image = grabImage(ring)
            // 12 o'clock starts the arc, 6 o'clock is half-way, 9 o'clock three quarters.
            const top = pixel(image, 50, 5), bottom = pixel(image, 50, 95), left = pixel(image, 5, 50)
            compare(top, data.clamped > 0 ? "#ff0000" : "#0000ff")
            compare(left, data.clamped >= 1 ? "#ff0000" : "#0000ff")
            verify(bottom === "#ff0000" || bottom === "#0000ff")
        }

        function test_arcRunsClockwise() {
            const ring = createTemporaryObject(ringComponent, root, { progress: 0.3 })
            waitForRendering(ring)
            const image = grabImage(ring)
            compare(pixel(image, 95, 50), "#ff0000") // 3 o'clock: inside the first 30 %
            compare(pixel(image, 5, 50), "#0000ff")  // 9 o'clock: not reached
        }
    }
}
