import QtQuick
import Corvana

// The colours the order pages name by tone.
QtObject {
    function color(tone) {
        switch (tone) {
        case "orange": return Theme.amber
        case "blue": return Theme.blue
        case "green": return Theme.emerald
        case "purple": return Theme.violet
        case "grey": return Theme.grey
        case "primary": return Theme.primary
        default: return Theme.outline
        }
    }
}
