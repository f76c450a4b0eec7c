import QtQuick
import QtWebEngine

// The web view of the live chat. Only CrispChatPage loads this file, and only when the chat
// opens: the web engine's QML module (and Chromium behind it) is never loaded before that.
WebEngineView {
    id: view
    // Run after every completed navigation; empty runs nothing.
    property string script
    // The page's CrispChatState: it decides where the view may go.
    property QtObject chat: null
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

    // The view shows the chat's own pages only; other web pages open in the browser and any
    // other scheme nowhere. Without a state to ask (a view built on its own) nothing leaves.
    onNavigationRequested: function(request) {
        if (view.chat && view.chat.followNavigation(request.url, request.isMainFrame))
            request.accept()
        else
            request.reject()
    }

    // Links the agent sends open in the user's browser, not inside the chat.
    onNewWindowRequested: function(request) {
        if (view.chat)
            view.chat.openNewWindow(request.requestedUrl)
    }
}
