// The small white line glyphs of the notice and permission tiles, drawn on a 1 x 1 square.
import QtQuick
import QtQuick.Shapes

Shape {
    id: glyph
    property string name
    property color tint: "white"
    property real size: 16
    width: size
    height: size
    readonly property var strokes: ({
        "screen": [[0.12, 0.2, 0.88, 0.2, 0.88, 0.7, 0.12, 0.7, 0.12, 0.2], [0.3, 0.86, 0.7, 0.86], [0.5, 0.7, 0.5, 0.86]],
        "hand": [[0.14, 0.5, 0.56, 0.5], [0.4, 0.32, 0.62, 0.5, 0.4, 0.68], [0.6, 0.36, 0.86, 0.36, 0.86, 0.68, 0.54, 0.68]],
        "keyboard": [[0.08, 0.26, 0.92, 0.26, 0.92, 0.74, 0.08, 0.74, 0.08, 0.26], [0.22, 0.42, 0.3, 0.42], [0.46, 0.42, 0.54, 0.42], [0.7, 0.42, 0.78, 0.42], [0.28, 0.6, 0.72, 0.6]],
        "gear": [[0.5, 0.1, 0.5, 0.26], [0.5, 0.74, 0.5, 0.9], [0.1, 0.5, 0.26, 0.5], [0.74, 0.5, 0.9, 0.5], [0.22, 0.22, 0.33, 0.33], [0.67, 0.67, 0.78, 0.78], [0.22, 0.78, 0.33, 0.67], [0.67, 0.33, 0.78, 0.22], [0.5, 0.3, 0.7, 0.5, 0.5, 0.7, 0.3, 0.5, 0.5, 0.3]],
        "download": [[0.5, 0.2, 0.5, 0.72], [0.28, 0.5, 0.5, 0.72, 0.72, 0.5], [0.2, 0.86, 0.8, 0.86]],
        "upload": [[0.5, 0.8, 0.5, 0.28], [0.28, 0.5, 0.5, 0.28, 0.72, 0.5], [0.2, 0.14, 0.8, 0.14]],
        "warning": [[0.5, 0.22, 0.5, 0.6], [0.5, 0.76, 0.5, 0.8]],
        "check": [[0.26, 0.52, 0.44, 0.7, 0.76, 0.34]],
        "close": [[0.25, 0.25, 0.75, 0.75], [0.75, 0.25, 0.25, 0.75]]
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
        strokeWidth: Math.max(1.4, glyph.size / 8)
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        PathSvg { path: glyph.svg(glyph.strokes[glyph.name], glyph.size) }
    }
}
