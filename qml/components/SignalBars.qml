import QtQuick
import Corvana

// Five rising bars for a node's latency; while a test runs two lit bars sweep across them.
Item {
    id: root

    // Milliseconds, or undefined/null when there is no reading.
    property var latency
    property bool testing: false
    readonly property int level: SignalLevel.levelFor(latency)
    readonly property color levelColor: level >= 4 ? Theme.green : level >= 2 ? Theme.orange : level === 1 ? Theme.red : dimColor
    readonly property color dimColor: Qt.rgba(0.56, 0.56, 0.58, 0.25)
    // Animation value 0–1 of the testing sweep.
    property real sweep: 0
    readonly property int sweepStep: Math.floor(sweep * 5) % 5

    implicitWidth: 21
    implicitHeight: 13

    function barColor(i) {
        if (testing)
            return i === sweepStep || i === (sweepStep + 1) % 5 ? Theme.primary : dimColor
        return i < level ? levelColor : dimColor
    }

    // The sweep runs only where it can be seen: a row scrolled out of a list or a closed tab
    // does not tick the window's animation clock.
    readonly property bool sweepRunning: sweepAnimation.running
    readonly property bool _sweepWanted: testing && visible
    on_SweepWantedChanged: _sweepWanted ? sweepAnimation.restart() : sweepAnimation.stop()
    onTestingChanged: if (!testing) sweep = 0
    Component.onCompleted: if (_sweepWanted) sweepAnimation.start()

    NumberAnimation {
        id: sweepAnimation
        target: root
        property: "sweep"
        from: 0
        to: 1
        duration: 800
        loops: Animation.Infinite
    }

    Repeater {
        id: bars
        model: 5
        Rectangle {
            x: index * 4.5
            y: root.height - height
            width: 3
            height: 5 + 2 * index
            radius: 1
            color: root.barColor(index)
        }
    }
}
