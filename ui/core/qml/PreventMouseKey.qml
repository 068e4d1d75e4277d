// Its content takes no pointer events and no keyboard focus while `blocked` is set.
import QtQuick

Item {
    property bool blocked: false
    enabled: !blocked
}
