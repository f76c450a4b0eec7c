import QtQuick
import QtQuick.Layouts
import Corvana

// The home tab: the world map behind or beside the notice carousel, the connect card, the
// node selector and the subscription card, arranged for the window's shape.
Item {
    id: page
    required property HomePageState home
    signal openPurchase()
    signal buySheetRequested(var plan, real price, string periodKey, bool showResetPrice)

    readonly property int layout: home.layoutFor(width, height)
    readonly property real scaleFactor: home.scaleFor(width, height)
    readonly property color background: Theme.dark ? "#0F0F0F" : "#F2F2F7"
    // The dashboard's floating tab bar keeps the bottom free.
    readonly property real barSpace: 84
    readonly property bool proxyActive: home.systemProxyOn || home.tunOn
    // The map takes no coordinates while the exit location is unknown.
    readonly property var exitLatitude: home.location.known ? home.location.latitude : undefined
    readonly property var exitLongitude: home.location.known ? home.location.longitude : undefined

    function showNodeSheet() {
        if (!home.openNodeSheet())
            return
        const sheet = BottomSheets.showAppBottomSheet(page, nodeSheet, {})
        sheet.finished.connect(() => page.home.closeNodeSheet())
    }
    function showNotice(notice) {
        BottomSheets.showAppBottomSheet(page, noticeSheet, { notice: notice })
    }

    Connections {
        target: page.home
        function onBuySheetRequested(plan, price, periodKey, showResetPrice) {
            page.buySheetRequested(plan, price, periodKey, showResetPrice)
        }
    }

    Component {
        id: nodeSheet
        NodeSheet {
            id: sheetBody
            home: page.home
            maxHeight: page.height * 0.65 - 90
            onChosen: name => {
                // The sheet closes first; the selection follows.
                let sheet = sheetBody.parent
                while (sheet && !sheet.close)
                    sheet = sheet.parent
                if (sheet)
                    sheet.close()
                page.home.selectNode(name)
            }
        }
    }
    Component {
        id: noticeSheet
        NoticeSheet { maxHeight: page.height * 0.6 - 90 }
    }

    // ---- Portrait: the map fills the tab behind the cards -------------------------------------
    Item {
        anchors.fill: parent
        visible: page.layout === 0

        WorldMapCard {
            anchors.fill: parent
            latitude: page.exitLatitude
            longitude: page.exitLongitude
            city: page.home.location.city
            country: page.home.location.country
            locationUnknown: page.home.locationUnknown
            connected: page.proxyActive
            centerShift: 0.5
            radius: 0
        }
        Rectangle {
            width: parent.width
            height: 80
            gradient: Gradient {
                GradientStop { position: 0; color: page.background }
                GradientStop { position: 1; color: Qt.rgba(page.background.r, page.background.g, page.background.b, 0) }
            }
        }
        Rectangle {
            readonly property real rest: parent.height - 80
            y: parent.height - height
            width: parent.width
            height: rest * 0.75
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(page.background.r, page.background.g, page.background.b, 0) }
                GradientStop { position: 0.5; color: Qt.rgba(page.background.r, page.background.g, page.background.b, 0.7) }
                GradientStop { position: 1; color: page.background }
            }
        }

        // The cards keep to the bottom; where the window is too short for all of them (a
        // large display scale) they scroll instead of running into each other.
        // Margins live inside the scroller so focus rings around the cards are not cut off.
        Flickable {
            id: phoneScroller
            anchors.fill: parent
            anchors.bottomMargin: page.barSpace - 4
            contentWidth: width
            contentHeight: phoneColumn.height + 16
            interactive: contentHeight > height + 1
            boundsBehavior: Flickable.StopAtBounds
            clip: interactive

        ColumnLayout {
            id: phoneColumn
            x: 16
            y: 12
            width: phoneScroller.width - 32
            height: Math.max(phoneScroller.height - 16, implicitHeight)
            spacing: 12

            NoticeCarousel {
                Layout.fillWidth: true
                visible: page.home.notices.length > 0
                home: page.home
                scaleFactor: page.scaleFactor
                onOpened: notice => page.showNotice(notice)
            }
            Item { Layout.fillHeight: true }
            ConnectCard {
                Layout.fillWidth: true
                home: page.home
                scaleFactor: page.scaleFactor
            }
            NodeSelectorCard {
                Layout.fillWidth: true
                home: page.home
                scaleFactor: page.scaleFactor
                onOpenRequested: page.showNodeSheet()
            }
            SubscribeCard {
                Layout.fillWidth: true
                home: page.home
                scaleFactor: page.scaleFactor
                onOpenPurchase: page.openPurchase()
            }
        }
        }
    }

    // ---- Landscape tablet: map card and switches beside the three plan cards --------------------
    ColumnLayout {
        visible: page.layout === 1
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 900)
        y: 16
        height: parent.height - 16 - page.barSpace
        spacing: 12

        NoticeCarousel {
            Layout.fillWidth: true
            visible: page.home.notices.length > 0
            home: page.home
            scaleFactor: page.scaleFactor
            onOpened: notice => page.showNotice(notice)
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 16
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 3
                spacing: 12
                WorldMapCard {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    latitude: page.exitLatitude
                    longitude: page.exitLongitude
                    city: page.home.location.city
                    country: page.home.location.country
                    locationUnknown: page.home.locationUnknown
                    connected: page.proxyActive
                    centerShift: 0.1
                    radius: 14
                }
                ConnectCard { Layout.fillWidth: true; home: page.home; scaleFactor: page.scaleFactor }
                NodeSelectorCard {
                    Layout.fillWidth: true
                    home: page.home
                    scaleFactor: page.scaleFactor
                    onOpenRequested: page.showNodeSheet()
                }
            }
            TabletSubscribeCards {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 2
                home: page.home
                scaleFactor: page.scaleFactor
                onOpenPurchase: page.openPurchase()
            }
        }
    }

    // ---- Landscape phone: two equal columns -----------------------------------------------------
    RowLayout {
        visible: page.layout === 2
        anchors.fill: parent
        anchors.margins: 16
        anchors.bottomMargin: page.barSpace
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            spacing: 12
            NoticeCarousel {
                Layout.fillWidth: true
                visible: page.home.notices.length > 0
                home: page.home
                scaleFactor: page.scaleFactor
                onOpened: notice => page.showNotice(notice)
            }
            WorldMapCard {
                Layout.fillWidth: true
                Layout.fillHeight: true
                latitude: page.exitLatitude
                longitude: page.exitLongitude
                city: page.home.location.city
                country: page.home.location.country
                locationUnknown: page.home.locationUnknown
                connected: page.proxyActive
                centerShift: 0.1
                radius: 14
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            spacing: 12
            ConnectCard { Layout.fillWidth: true; home: page.home; scaleFactor: page.scaleFactor }
            NodeSelectorCard {
                Layout.fillWidth: true
                home: page.home
                scaleFactor: page.scaleFactor
                onOpenRequested: page.showNodeSheet()
            }
            SubscribeCard {
                Layout.fillWidth: true
                home: page.home
                scaleFactor: page.scaleFactor
                onOpenPurchase: page.openPurchase()
            }
            Item { Layout.fillHeight: true }
        }
    }
}
