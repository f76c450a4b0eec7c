pragma Singleton
import QtQuick
import Corvana

// The home cards' named tones ("primary", "warning", "error", "success") as colours.
QtObject {
    readonly property color green: "#34C759"
    readonly property color orange: "#FF9500"
    function color(tone) {
        switch (tone) {
        case "error": return Theme.error
        case "warning": return orange
        case "success": return green
        default: return Theme.primary
        }
    }
}
