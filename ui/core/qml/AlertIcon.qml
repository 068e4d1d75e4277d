// A message box's icon: a drawn glyph in the type's colour (classic), or a round tinted
// badge (product look).
import QtQuick
import QtQuick.Shapes
import Quillon.Core

Item {
    id: icon
    property string name
    property color tint
    readonly property bool product: UiCore.product
    visible: name.length > 0
    width: visible ? (product ? 52 : 50) : 0
    height: width
    readonly property var glyphs: ({ cancel: "\u2715", check: "\u2713", info: "i", warning: "!" })
    // Drawn, not typed: the fonts at hand have no padlock, shield or hourglass glyph.
    readonly property bool drawn: paths[name] !== undefined
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: icon.product ? Qt.rgba(icon.tint.r, icon.tint.g, icon.tint.b, 0.14) : "transparent"
        border.width: icon.product ? 0 : 3
        border.color: icon.tint
    }
    // 26 x 26 outlines, filled in the tint.
    readonly property var paths: ({
        padlock: "M 7 11 L 7 8 A 6 6 0 0 1 19 8 L 19 11 L 16 11 L 16 8 A 3 3 0 0 0 10 8 L 10 11 Z M 5 11 L 21 11 L 21 24 L 5 24 Z",
        shield: "M 13 2 L 23 6 Q 23 19 13 24 Q 3 19 3 6 Z",
        admin: "M 13 2 L 23 6 Q 23 19 13 24 Q 3 19 3 6 Z",
        hourglass: "M 5 2 L 21 2 L 21 5 L 19 5 L 13 13 L 19 21 L 21 21 L 21 24 L 5 24 L 5 21 L 7 21 L 13 13 L 7 5 L 5 5 Z"
    })
    Shape {
        anchors.centerIn: parent
        width: 26
        height: 26
        visible: icon.drawn
        ShapePath {
            strokeWidth: -1
            fillColor: icon.tint
            PathSvg { path: icon.paths[icon.name] || "" }
        }
    }
    PlainText {
        anchors.centerIn: parent
        visible: !icon.drawn
        text: icon.glyphs[icon.name] || ""
        color: icon.tint
        font.pixelSize: 26
        font.bold: true
        wrapMode: Text.NoWrap
    }
}
