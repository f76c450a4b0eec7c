import QtQuick
import QtQuick.Layouts
import Corvana

// The home tab: the world map behind or beside the notice carousel, the connect card, the
// node selector and the subscription card, arranged for the window's shape. Each card exists
// once; arrange() moves it into the column the window's shape gives it.
Item {
    id: page
    required property HomePageState home
    signal openPurchase()
    signal buySheetRequested(var plan, real price, string periodKey, bool showResetPrice)

    readonly property int layout: home.layoutFor(width, height)
    readonly property real scaleFactor: home.scaleFor(width, height)
    readonly property color background: Theme.homeBackground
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

    // Portrait: the map fills the tab behind the cards, faded out under the carousel and the
    // cards. A layout of its own holds the map here, so it never needs anchors.
    Item {
        anchors.fill: parent
        visible: page.layout === 0

        GridLayout {
            id: backdrop
            anchors.fill: parent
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
    }

    // In portrait the cards keep to the bottom; where the window is too short for all of them
    // (a large display scale) they scroll instead of running into each other. Margins live
    // inside the scroller so focus rings around the cards are not cut off.
    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.bottomMargin: page.barSpace - 4
        contentWidth: width
        contentHeight: page.layout === 0 ? cards.height + 16 : height
        interactive: page.layout === 0 && contentHeight > height + 1
        boundsBehavior: Flickable.StopAtBounds
        clip: interactive

        // Portrait: one column (the carousel on top, the cards at the bottom).
        // Landscape tablet: the carousel across, then the map card, the switches and the node
        // selector beside the three plan cards (3 : 2).
        // Landscape phone: two equal columns, the carousel and the map beside the cards.
        // Each card keeps its row in whichever column holds it.
        GridLayout {
            id: cards
            readonly property real boxWidth: page.layout === 1 ? Math.min(page.width - 32, 900) : scroller.width - 32
            x: (scroller.width - boxWidth) / 2
            y: page.layout === 0 ? 12 : 16
            width: boxWidth
            height: page.layout === 0 ? Math.max(scroller.height - 16, implicitHeight) : page.height - 16 - page.barSpace
            columns: 2
            columnSpacing: 16
            rowSpacing: 12

            NoticeCarousel {
                id: carousel
                objectName: "noticeCarousel"
                Layout.row: 0
                Layout.columnSpan: page.layout === 1 ? 2 : 1
                Layout.fillWidth: true
                // Stretched across; its own width would otherwise shift the columns' 3 : 2 split.
                Layout.preferredWidth: 0
                visible: page.home.notices.length > 0
                home: page.home
                scaleFactor: page.scaleFactor
                onOpened: notice => page.showNotice(notice)
            }

            GridLayout {
                id: columnA
                Layout.row: 1
                Layout.column: 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: page.layout === 1 ? 3 : 1
                columns: 1
                rowSpacing: 12

                Item {
                    id: pushDown
                    Layout.row: 1
                    Layout.fillHeight: true
                    visible: page.layout === 0
                }
                WorldMapCard {
                    id: map
                    objectName: "worldMap"
                    Layout.row: 2
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    latitude: page.exitLatitude
                    longitude: page.exitLongitude
                    city: page.home.location.city
                    country: page.home.location.country
                    locationUnknown: page.home.locationUnknown
                    connected: page.proxyActive
                    centerShift: page.layout === 0 ? 0.5 : 0.1
                    radius: page.layout === 0 ? 0 : 14
                }
                ConnectCard {
                    id: connectCard
                    objectName: "connectCard"
                    Layout.row: 3
                    Layout.fillWidth: true
                    home: page.home
                    scaleFactor: page.scaleFactor
                }
                NodeSelectorCard {
                    id: nodeCard
                    Layout.row: 4
                    Layout.fillWidth: true
                    home: page.home
                    scaleFactor: page.scaleFactor
                    onOpenRequested: page.showNodeSheet()
                }
                SubscribeCard {
                    id: subscribeCard
                    objectName: "subscribeCard"
                    Layout.row: 5
                    Layout.fillWidth: true
                    visible: page.layout !== 1
                    home: page.home
                    scaleFactor: page.scaleFactor
                    onOpenPurchase: page.openPurchase()
                }
            }

            GridLayout {
                id: columnB
                Layout.row: 1
                Layout.column: 1
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: page.layout === 1 ? 2 : 1
                visible: page.layout !== 0
                columns: 1
                rowSpacing: 12

                TabletSubscribeCards {
                    id: tabletCards
                    objectName: "tabletCards"
                    Layout.row: 0
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: page.layout === 1
                    home: page.home
                    scaleFactor: page.scaleFactor
                    onOpenPurchase: page.openPurchase()
                }
                Item {
                    id: keepUp
                    Layout.row: 6
                    Layout.fillHeight: true
                    visible: page.layout === 2
                }
            }
        }
    }

    // Puts each card in the column the layout gives it. Tab walks the items of a column in the
    // order of its children, and a move puts an item last: every item is put back in reading
    // order, so the order never depends on where the cards were before.
    function arrange() {
        const places = [
            [carousel, page.layout === 1 ? cards : columnA],
            [columnA, cards],
            [columnB, cards],
            [pushDown, columnA],
            [map, page.layout === 0 ? backdrop : columnA],
            [connectCard, page.layout === 2 ? columnB : columnA],
            [nodeCard, page.layout === 2 ? columnB : columnA],
            [subscribeCard, page.layout === 2 ? columnB : columnA],
            [tabletCards, columnB],
            [keepUp, columnB]
        ]
        for (const [item, column] of places) {
            item.parent = null
            item.parent = column
        }
    }
    onLayoutChanged: arrange()
    Component.onCompleted: arrange()
}
