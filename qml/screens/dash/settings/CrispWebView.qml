import QtQuick
import QtWebEngine

// The web view of the live chat. Only CrispChatPage loads this file, and only when the chat
// opens: the web engine's QML module (and Chromium behind it) is never loaded before that.
WebEngineView {
    id: view
    // Run after every completed navigation; empty runs nothing.
    property string script
    property bool _shown: false
    // The first navigation's outcome; later ones only re-run the script.
    signal firstLoad(bool ok, string errorText)

    onLoadingChanged: function(request) {
        if (request.status === WebEngineView.LoadSucceededStatus) {
            if (view.script.length > 0)
                view.runJavaScript(view.script)
            if (!view._shown) {
                view._shown = true
                view.firstLoad(true, "")
            }
        } else if (request.status === WebEngineView.LoadFailedStatus && !view._shown) {
            view._shown = true
            view.firstLoad(false, request.errorString)
        }
    }

    // Links the agent sends open in the user's browser, not inside the chat.
    onNewWindowRequested: function(request) {
        Qt.openUrlExternally(request.requestedUrl)
    }
}
