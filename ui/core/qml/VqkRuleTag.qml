// One password rule, met or not (vqkRuleTag): a 12 glyph (a filled check in green, or an
// empty grey circle), 4, the rule at 12 points, and 10 after it.
import QtQuick
import Quillon.Core

Row {
    id: tag
    property string text
    property bool met: false
    spacing: 4
    rightPadding: 10
    VqkIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: tag.met ? "check-circle" : "circle"
        size: 12
        tint: tag.met ? "#FF34C759" : "#FF8E8E93"
    }
    PlainText {
        anchors.verticalCenter: parent.verticalCenter
        text: tag.text
        wrapMode: Text.NoWrap
        font.pixelSize: 12
        color: tag.met ? "#FF248A3D" : "#FF6E6E73"
    }
}
