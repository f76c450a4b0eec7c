import QtQuick
import QtQuick.Layouts
import Corvana

// Every shared component in its typical states, for screenshots (corvana-shot --gallery).
Rectangle {
    id: page
    width: 840
    height: 980
    color: Theme.scaffold

    component Caption: Text {
        color: Theme.textMuted
        font.pixelSize: 12
        font.weight: Font.Medium
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.6
    }
    component Body: Text {
        color: Theme.textColor
        font.pixelSize: 15
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 28

        // Left column
        ColumnLayout {
            Layout.preferredWidth: 380
            Layout.alignment: Qt.AlignTop
            spacing: 14

            Caption { text: "AppCard · Pressable" }
            AppCard {
                Layout.fillWidth: true
                ColumnLayout {
                    width: parent.width
                    spacing: 4
                    Body { text: "Premium plan"; font.weight: Font.DemiBold; font.pixelSize: 17 }
                    Text {
                        text: "Renews on 12 Aug · 182.4 GB left"
                        color: Theme.textMuted; font.pixelSize: 13
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Repeater {
                    model: [{ icon: "http", label: "System proxy", on: true, tap: true },
                            { icon: "shield", label: "Enhanced", on: false, tap: false }]
                    Pressable {
                        Layout.fillWidth: true
                        action: modelData.tap ? function () {} : null
                        AppCard {
                            padding: 14
                            RowLayout {
                                width: parent.width
                                spacing: 10
                                Rectangle {
                                    width: 36; height: 36; radius: 10
                                    color: modelData.on ? Qt.rgba(0.2, 0.78, 0.35, 0.14) : Theme.surfaceVariant
                                    Icon {
                                        anchors.centerIn: parent; size: 20; name: modelData.icon
                                        color: modelData.on ? "#34C759" : Theme.textMuted
                                    }
                                }
                                ColumnLayout {
                                    spacing: 0
                                    Layout.fillWidth: true
                                    Body { text: modelData.label; font.pixelSize: 14; font.weight: Font.DemiBold }
                                    Text {
                                        text: modelData.on ? "Enabled" : "Disabled"
                                        color: Theme.textMuted; font.pixelSize: 12
                                    }
                                }
                                Rectangle {
                                    width: 8; height: 8; radius: 4
                                    color: modelData.on ? "#34C759" : Qt.rgba(Theme.outline.r, Theme.outline.g, Theme.outline.b, 0.25)
                                }
                            }
                        }
                    }
                }
            }

            Caption { text: "IosStyleInput"; Layout.topMargin: 8 }
            IosStyleInput {
                Layout.fillWidth: true
                leadingIcon: "mail"
                placeholder: "Email address"
            }
            IosStyleInput {
                Layout.fillWidth: true
                leadingIcon: "lock"
                placeholder: "Password"
                obscure: true
                text: "hunter22"
                keyboardAction: "done"
            }
            IosStyleInput {
                Layout.fillWidth: true
                leadingIcon: "lock"
                obscure: true
                revealed: true
                text: "hunter22"
            }

            Caption { text: "SignalBars"; Layout.topMargin: 8 }
            AppCard {
                Layout.fillWidth: true
                padding: 0
                Column {
                    width: parent.width
                    Repeater {
                        model: [{ name: "Tokyo 01", ms: 86 }, { name: "Hong Kong 03", ms: 320 },
                                { name: "Singapore 02", ms: 760 }, { name: "Frankfurt", ms: 1210 },
                                { name: "São Paulo", ms: 1820 }, { name: "Los Angeles", ms: undefined },
                                { name: "Testing…", ms: 200, testing: true }]
                        Item {
                            width: parent.width
                            height: 44
                            Body { x: 16; anchors.verticalCenter: parent.verticalCenter; text: modelData.name; font.pixelSize: 14 }
                            Text {
                                anchors.right: bars.left; anchors.rightMargin: 10; anchors.verticalCenter: parent.verticalCenter
                                text: modelData.ms === undefined ? "—" : modelData.ms + " ms"
                                color: Theme.textMuted; font.pixelSize: 12
                                visible: !modelData.testing
                            }
                            SignalBars {
                                id: bars
                                anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter
                                latency: modelData.ms
                                testing: modelData.testing === true
                            }
                            Rectangle {
                                visible: index > 0
                                x: 16; width: parent.width - 16; height: 0.5
                                color: Theme.outlineVariant
                            }
                        }
                    }
                }
            }
        }

        // Right column
        ColumnLayout {
            Layout.preferredWidth: 380
            Layout.alignment: Qt.AlignTop
            spacing: 14

            Caption { text: "CircularProgress" }
            AppCard {
                Layout.fillWidth: true
                RowLayout {
                    width: parent.width
                    Repeater {
                        model: [0, 0.25, 0.72, 1.5]
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            CircularProgress {
                                Layout.alignment: Qt.AlignHCenter
                                progress: modelData
                                animated: false
                                Text {
                                    anchors.centerIn: parent
                                    text: Math.round(Math.min(1, Math.max(0, modelData)) * 100) + "%"
                                    color: Theme.textColor
                                    font.pixelSize: 14; font.weight: Font.DemiBold
                                }
                            }
                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                text: "p = " + modelData
                                color: Theme.textMuted; font.pixelSize: 11
                            }
                        }
                    }
                }
            }

            Caption { text: "ScrollShadow"; Layout.topMargin: 8 }
            AppCard {
                Layout.fillWidth: true
                padding: 0
                ScrollShadow {
                    width: parent.width
                    height: 170
                    flickable: shadowList
                    color: Theme.dark ? "#1B2433" : "#FFFFFF"
                    ListView {
                        id: shadowList
                        anchors.fill: parent
                        clip: true
                        model: 14
                        contentY: 120
                        delegate: Item {
                            width: ListView.view.width
                            height: 40
                            Body { x: 16; anchors.verticalCenter: parent.verticalCenter; text: "Order #2024" + (100 + index); font.pixelSize: 14 }
                        }
                    }
                }
            }

            Caption { text: "PullRefreshHeader"; Layout.topMargin: 8 }
            Repeater {
                model: [PullRefreshHeader.Phase.Armed, PullRefreshHeader.Phase.Refreshing, PullRefreshHeader.Phase.Done, PullRefreshHeader.Phase.Failed]
                AppCard {
                    id: holder
                    required property int modelData
                    Layout.fillWidth: true
                    padding: 0
                    Item {
                        width: parent.width
                        height: 60
                        clip: true
                        Flickable {
                            id: pulled
                            anchors.fill: parent
                            contentHeight: 200
                            Component.onCompleted: contentY = -60
                        }
                        PullRefreshHeader {
                            flickable: pulled
                            phase: holder.modelData
                            lastUpdated: new Date(2024, 4, 1, 9, 41)
                        }
                    }
                }
            }
        }
    }
}
