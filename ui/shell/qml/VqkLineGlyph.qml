// The line glyphs of sign-in and the message centre, our own drawings on a 24 × 24 grid:
// "eye", "eye-off", "bell", "bell-off", "trash", "chevron-right", "chevron-left".
import QtQuick
import QtQuick.Shapes

Shape {
    id: glyph
    property string name
    property color tint
    property real size: 16
    width: size
    height: size
    readonly property var paths: ({
        "eye": "M 2 12 Q 12 3 22 12 Q 12 21 2 12 Z M 12 9 A 3 3 0 1 1 11.99 9 Z",
        "eye-off": "M 2 12 Q 12 3 22 12 Q 12 21 2 12 Z M 12 9 A 3 3 0 1 1 11.99 9 Z M 4 4 L 20 20",
        "bell": "M 6 17 L 6 11 Q 6 5 12 5 Q 18 5 18 11 L 18 17 L 20 19 L 4 19 Z M 10 21 L 14 21 M 12 3 L 12 5",
        "bell-off": "M 6 17 L 6 11 Q 6 5 12 5 Q 18 5 18 11 L 18 17 L 20 19 L 4 19 Z M 10 21 L 14 21 M 12 3 L 12 5 M 3 3 L 21 21",
        "trash": "M 4 7 L 20 7 M 9 7 L 9 4 L 15 4 L 15 7 M 6 7 L 7 20 L 17 20 L 18 7 M 10 11 L 10 16 M 14 11 L 14 16",
        "chevron-right": "M 9 5 L 16 12 L 9 19",
        "chevron-left": "M 15 5 L 8 12 L 15 19"
    })
    ShapePath {
        strokeColor: glyph.tint
        strokeWidth: 1.8
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        scale: Qt.size(glyph.size / 24, glyph.size / 24)
        PathSvg { path: glyph.paths[glyph.name] || "" }
    }
}
