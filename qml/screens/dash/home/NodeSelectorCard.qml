import QtQuick
import QtQuick.Layouts
import Corvana

// The current node with its latency; opens the node sheet once the core's group is known.
Pressable {
    id: selector
    // The HomePageState, or any object with its properties and operations.
    required property QtObject home
    property real scaleFactor: 1
    signal openRequested()

    readonly property bool running: home.coreRunning
    readonly property bool fetching: running && home.groupNodes.length === 0
    readonly property bool ready: running && !fetching
    // The last load brought no nodes, so the core could not start: a tap loads again.
    readonly property bool canReload: !running && home.noNodes === true

    objectName: "nodeSelector"
    action: ready ? () => selector.openRequested() : canReload ? () => selector.home.reload() : null
    opacity: ready || canReload ? 1 : 0.5
    enabled: ready || canReload
    implicitHeight: 60 * scaleFactor
    Accessible.name: qsTr("home.node_line") + ": " + home.selectorText
    Behavior on opacity { NumberAnimation { duration: 200 } }

    AppCard {
        padding: 12 * selector.scaleFactor
        RowLayout {
            width: parent.width
            height: 36 * selector.scaleFactor
            spacing: 10 * selector.scaleFactor

            Rectangle {
                Layout.preferredWidth: 36 * selector.scaleFactor
                Layout.preferredHeight: 36 * selector.scaleFactor
                radius: 10
                color: selector.running ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
                                        : Theme.surfaceContainer
                Icon {
                    anchors.centerIn: parent
                    visible: !selector.fetching
                    name: "public"
                    size: 20 * selector.scaleFactor
                    color: selector.running ? Theme.primary : Theme.textMuted
                }
                BusyRing {
                    anchors.centerIn: parent
                    visible: selector.fetching
                    running: visible
                    size: 18 * selector.scaleFactor
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: qsTr("home.node_line")
                    color: Theme.textMuted
                    font.pixelSize: 11 * selector.scaleFactor
                }
                Text {
                    objectName: "selectorValue"
                    Layout.fillWidth: true
                    text: selector.home.selectorText
                    // Text from the panel: angle brackets in it are characters, not markup.
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: selector.running ? Theme.textColor : Theme.textMuted
                    font.pixelSize: 14 * selector.scaleFactor
                    font.weight: Font.DemiBold
                }
            }
            SignalBars {
                visible: selector.ready
                latency: selector.home.selectedLatency
                testing: selector.home.latencyLoading
            }
            Icon {
                visible: selector.ready
                name: "chevron_right"
                size: 20
                color: Theme.textMuted
            }
            Icon {
                id: reloadIcon
                objectName: "reloadIcon"
                visible: selector.canReload
                name: "refresh"
                size: 20
                color: Theme.primary
                RotationAnimation on rotation {
                    running: reloadIcon.visible && selector.home.refreshing === true
                    from: 0
                    to: 360
                    duration: 700
                    loops: Animation.Infinite
                    onStopped: reloadIcon.rotation = 0
                }
            }
        }
    }
}
