import QtQuick
import QtQuick.Controls.Basic
import Corvana

ApplicationWindow {
    id: window

    required property StartupApp startup
    required property Localization localization
    required property ThemePrefs themePrefs
    required property DashboardState dashboard
    required property PanelAccess panel
    // Reports another program taking the system proxy over; absent in tools that show no core.
    property QtObject proxyGuard: null
    // Says when the window, hidden in the tray, has given back what it can build again.
    property QtObject windowRelease: null

    width: 400
    height: 647
    color: Theme.scaffold

    Loader {
        id: screenLoader
        anchors.fill: parent
        sourceComponent: {
            switch (window.startup.screenState) {
            case StartupApp.Error:
                return errorScreen
            case StartupApp.Unauth:
                return signInFlow
            case StartupApp.Auth:
                return dashboardScreen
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
            onCloseRequested: window.startup.closeApp()
            onShowMessage: (kind, text) => toasts.show(kind, text)
        }
    }

    // Sign-in is the root of the signed-out state; registration and reset open on top of it.
    Component {
        id: signInFlow
        StackView {
            id: stack
            objectName: "signInStack"
            StackFocus { view: stack }
            initialItem: LoginScreen {
                objectName: "loginScreen"
                panel: window.panel
                onShowMessage: (kind, text) => toasts.show(kind, text)
                onLoggedIn: window.startup.showDashboard()
                onOpenRegister: stack.push(registerScreen)
                onOpenReset: email => stack.push(resetScreen, { initialEmail: email })
            }
            Component {
                id: registerScreen
                RegisterScreen {
                    panel: window.panel
                    onShowMessage: (kind, text) => toasts.show(kind, text)
                    onLoggedIn: window.startup.showDashboard()
                    onFinished: stack.pop()
                }
            }
            Component {
                id: resetScreen
                ForgotPasswordScreen {
                    panel: window.panel
                    onShowMessage: (kind, text) => toasts.show(kind, text)
                    onFinished: stack.pop()
                }
            }
        }
    }

    Component {
        id: dashboardScreen
        DashboardScreen {
            dash: window.dashboard
            panel: window.panel
            windowReleased: window.windowRelease ? window.windowRelease.released : false
            onShowMessage: (kind, text) => toasts.show(kind, text)
        }
    }

    UpdateSheetHost {}

    Connections {
        target: UpdateChecker
        function onShowMessage(kind, text) { toasts.show(kind, text) }
    }

    Connections {
        target: window.proxyGuard
        ignoreUnknownSignals: true
        function onProxyTakenOver(text) {
            toasts.showAction(AppToast.Error, text, qsTr("recovery.restore"), () => window.proxyGuard.restore())
        }
        function onProxyRestored(automatically) { toasts.show(AppToast.Info, qsTr("recovery.proxy_restored")) }
    }

    // Lives in the window's popup layer, so toasts stay above open bottom sheets.
    ToastOverlay { id: toasts }
}
