import QtQuick
import Corvana

// A language's flag at a square size; an empty square of the same size when there is none.
Item {
    id: flag
    property string locale
    property real size: 18
    readonly property var codes: ({ "zh-CN": "cn", "zh-HK": "hk", "en": "us", "ja": "jp", "ko": "kr", "vi": "vn" })
    readonly property string asset: codes[locale] ? "qrc:/assets/flags/" + codes[locale] + ".svg" : ""
    width: size
    height: size
    Image {
        anchors.fill: parent
        visible: flag.asset.length > 0
        source: flag.asset
        sourceSize: Qt.size(flag.size * 2, flag.size * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
