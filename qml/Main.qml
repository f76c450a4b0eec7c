import QtQuick
import QtQuick.Controls.Basic
import Corvana

ApplicationWindow {
    id: window

    required property StartupApp startup
    required property Localization localization
    required property ThemePrefs themePrefs

    width: 400
    height: 647
    color: Theme.scaffold
    font.family: Theme.fontFamily

    Loader {
        id: screenLoader
        anchors.fill: parent
        sourceComponent: {
            switch (window.startup.screenState) {
            case StartupApp.Error:
                return errorScreen
            default:
                return loadingScreen
            }
        }
        onLoaded: {
            item.opacity = 0
            fadeIn.restart()
        }
        NumberAnimation {
            id: fadeIn
            target: screenLoader.item
            property: "opacity"
            to: 1
            duration: 220
            easing.type: Easing.OutCubic
        }
    }

    Component {
        id: loadingScreen
        LoadingScreen { statusKey: window.startup.statusKey }
    }

    Component {
        id: errorScreen
        ErrorScreen {
            message: window.startup.errorKey.length > 0 ? qsTr(window.startup.errorKey) : ""
            onRetryRequested: window.startup.retry()
        }
    }

    ToastOverlay {}
}
