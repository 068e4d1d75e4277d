// The small line glyphs of the product controls, drawn in a colour: "check",
// "chevron-up-down" and "expand-more" (the fonts at hand have no such glyphs).
import QtQuick
import QtQuick.Shapes

Shape {
    id: glyph
    property string name
    property color tint
    property real size: 12
    width: size
    height: size
    // Each glyph's strokes on a 1 × 1 square.
    readonly property var strokes: ({
        "check": [[0.18, 0.52, 0.42, 0.76, 0.84, 0.26]],
        "chevron-up-down": [[0.3, 0.4, 0.5, 0.2, 0.7, 0.4], [0.3, 0.6, 0.5, 0.8, 0.7, 0.6]],
        "expand-more": [[0.28, 0.4, 0.5, 0.62, 0.72, 0.4]]
    })
    function svg(list, s) {
        let d = "";
        for (const p of list || []) {
            d += "M " + p[0] * s + " " + p[1] * s;
            for (let i = 2; i < p.length; i += 2) d += " L " + p[i] * s + " " + p[i + 1] * s;
            d += " ";
        }
        return d;
    }
    ShapePath {
        strokeColor: glyph.tint
        strokeWidth: Math.max(1.2, glyph.size / 9)
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        PathSvg { path: glyph.svg(glyph.strokes[glyph.name], glyph.size) }
    }
}
