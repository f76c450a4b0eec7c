pragma Singleton
import QtQuick
import Corvana

// The active colours. A theme change blends every colour from the old scheme to the new one
// over 200 ms, so all views that bind here fade together.
QtObject {
    id: theme

    readonly property bool dark: ThemeController.dark
    readonly property string fontFamily: ThemeController.fontFamily
    readonly property real buttonRadius: ThemeController.buttonRadius
    readonly property string iconFont: "Material Icons"
    readonly property int animationMs: 200

    readonly property color scaffold: _mix("scaffold")
    readonly property color primary: _mix("primary")
    readonly property color primaryText: _mix("primaryText")
    readonly property color primaryContainer: _mix("primaryContainer")
    readonly property color primaryContainerText: _mix("primaryContainerText")
    readonly property color surface: _mix("surface")
    readonly property color textColor: _mix("textColor")
    readonly property color surfaceVariant: _mix("surfaceVariant")
    readonly property color textMuted: _mix("textMuted")
    readonly property color surfaceContainer: _mix("surfaceContainer")
    readonly property color outline: _mix("outline")
    readonly property color outlineVariant: _mix("outlineVariant")
    readonly property color error: _mix("error")
    readonly property color errorText: _mix("errorText")
    readonly property color errorContainer: _mix("errorContainer")
    readonly property color errorContainerText: _mix("errorContainerText")
    // Status tones that read the same on both schemes.
    readonly property color green: "#34C759"
    readonly property color orange: "#FF9500"
    readonly property color red: "#FF3B30"
    // Accents of records (billing, tickets, log levels, rule actions), the same on both schemes.
    readonly property color emerald: "#22C55E"
    readonly property color jade: "#22A06B"
    readonly property color mint: "#0EB57A"
    readonly property color amber: "#F59E0B"
    readonly property color blue: "#3B82F6"
    readonly property color violet: "#8B5CF6"
    readonly property color grey: "#9E9E9E"
    readonly property color crimson: "#EF4444"
    readonly property color coral: "#E04B4B"
    // Text and marks drawn on an accent or the primary colour.
    readonly property color onAccent: "#FFFFFF"

    // Fixed surfaces of each scheme. They switch at once with the scheme, the seed colours
    // above blend.
    readonly property color homeBackground: dark ? "#0F0F0F" : "#F2F2F7"
    readonly property color cardBackground: dark ? "#1B2433" : "#FFFFFF"
    readonly property color cardBorder: dark ? "#2A3548" : Qt.rgba(0, 0, 0, 0.06)
    readonly property color sheetBackground: dark ? "#1A1A2E" : "#FFFFFF"
    readonly property color optionTile: dark ? Qt.rgba(1, 1, 1, 0.04) : "#FFFFFF"
    readonly property color segmentTrack: dark ? "#243044" : "#EEF1F6"
    readonly property color selectedSegment: dark ? "#2A3548" : "#FFFFFF"
    readonly property color switchTrackOff: dark ? "#3A4456" : "#D5DAE3"
    readonly property color strongText: dark ? "#FFFFFF" : "#1C1C1E"
    readonly property color mapCaption: dark ? "#E0E0E0" : "#555555"
    readonly property color toastSuccess: "#2E7D32"
    readonly property color toastError: "#C62828"
    readonly property color toastInfo: dark ? "#64B5F6" : "#1565C0"
    readonly property color toastSuccessBackground: dark ? "#1B3A1E" : "#E8F5E9"
    readonly property color toastErrorBackground: dark ? "#3A1B1B" : "#FFEBEE"
    readonly property color toastInfoBackground: dark ? "#1B2A3A" : "#E3F2FD"

    // A named tone from the screen states ("primary", "warning", "error", "success") as a colour.
    function tone(name) {
        switch (name) {
        case "error": return error
        case "warning": return orange
        case "success": return green
        default: return primary
        }
    }

    readonly property var _names: ["scaffold", "primary", "primaryText", "primaryContainer", "primaryContainerText", "surface", "textColor", "surfaceVariant", "textMuted", "surfaceContainer", "outline", "outlineVariant", "error", "errorText", "errorContainer", "errorContainerText"]
    property var _from: _snapshot()
    property var _to: _from
    property real _t: 1

    function _snapshot() {
        const s = {}
        for (const n of _names)
            s[n] = ThemeController[n]
        return s
    }

    function _mix(name) {
        const a = _from[name], b = _to[name], t = _t
        if (t >= 1)
            return b
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
    }

    property Connections _watch: Connections {
        target: ThemeController
        function onChanged() {
            const current = {}
            for (const n of theme._names)
                current[n] = theme._mix(n)
            theme._anim.stop()
            theme._from = current
            theme._to = theme._snapshot()
            theme._t = 0
            theme._anim.start()
        }
    }

    property NumberAnimation _anim: NumberAnimation {
        target: theme
        property: "_t"
        from: 0
        to: 1
        duration: theme.animationMs
        easing.type: Easing.InOutQuad
    }
}
