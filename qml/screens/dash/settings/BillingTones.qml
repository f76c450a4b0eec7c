import QtQuick
import Corvana

// The colours the order pages name by tone.
QtObject {
    function color(tone) {
        switch (tone) {
        case "orange": return "#F59E0B"
        case "blue": return "#3B82F6"
        case "green": return "#22C55E"
        case "purple": return "#8B5CF6"
        case "grey": return "#9E9E9E"
        case "primary": return Theme.primary
        default: return Theme.outline
        }
    }
}
