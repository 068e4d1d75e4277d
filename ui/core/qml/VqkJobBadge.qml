// A job's badge (vqkJobBadge): a 26 circle of the colour at 12 %, the glyph at 14 in the
// full colour.
import QtQuick
import Quillon.Core

Rectangle {
    id: badge
    property string icon
    property color tint: VqkStyle.accent
    implicitWidth: 26
    implicitHeight: 26
    width: 26
    height: 26
    radius: 13
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    VqkIcon { anchors.centerIn: parent; name: badge.icon; size: 14; tint: badge.tint }
}
