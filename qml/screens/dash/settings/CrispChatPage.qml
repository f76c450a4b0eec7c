import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Corvana

// Live chat on the hosted chat service, in a web view built when the page opens.
// Optional: `panel` (PanelAccess) — with it the page first reads the subscription and hands
// the agent its summary (and the e-mail); without it (start-up error screen) the chat opens
// anonymously. `websiteId` defaults to the build's chat site. Pops itself on back.
Rectangle {
    id: page
    objectName: "crispChatPage"
    color: Theme.scaffold
    property PanelAccess panel: null
    property string websiteId: CrispHelper.websiteId
    // Where the web view comes from; tests point it at a view of their own.
    property url webViewSource: Qt.resolvedUrl("CrispWebView.qml")
    signal showMessage(int kind, string text)

    readonly property CrispChatState form: chatState
    property bool loading: true
    property string error: ""
    property Item view: null

    function back() { if (Basic.StackView.view) Basic.StackView.view.pop() }

    CrispChatState {
        id: chatState
        panel: page.panel
        websiteId: page.websiteId
        onReadyChanged: if (ready) page._createView()
    }
    Component.onCompleted: chatState.start()

    // The web engine loads here, on first use, in the background.
    function _createView() {
        const component = Qt.createComponent(webViewSource, Component.Asynchronous)
        const build = () => {
            if (component.status === Component.Ready) {
                view = component.createObject(viewHost, {
                    script: chatState.script,
                    chat: chatState,
                    url: chatState.url,
                    "anchors.fill": viewHost
                })
                if (!view) {
                    page.loading = false
                    page.error = component.errorString()
                    return
                }
                view.firstLoad.connect((ok, errorText) => {
                    page.loading = false
                    if (!ok)
                        page.error = errorText
                })
            } else if (component.status === Component.Error) {
                page.loading = false
                page.error = component.errorString().trim()
            }
        }
        if (component.status === Component.Loading)
            component.statusChanged.connect(build)
        else
            build()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PageBar {
            divider: true
            title: qsTr("settings.support")
            onBack: page.back()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                id: viewHost
                anchors.fill: parent
                visible: page.error.length === 0
            }

            BusyRing {
                objectName: "spinner"
                anchors.centerIn: parent
                size: 36
                visible: page.loading && page.error.length === 0
            }

            ColumnLayout {
                objectName: "errorView"
                anchors.centerIn: parent
                width: parent.width - 48
                visible: page.error.length > 0
                spacing: 10

                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "error_outline"
                    size: 48
                    color: Theme.error
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("settings.webview_load_failed")
                    color: Theme.textColor
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
                Text {
                    objectName: "errorText"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: page.error
                    color: Theme.textMuted
                    font.pixelSize: 13
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    maximumLineCount: 8
                    elide: Text.ElideRight
                }
            }
        }
    }
}
