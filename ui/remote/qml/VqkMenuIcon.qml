// The product look's line icons of menu rows and toolbar buttons, by name (vqkIconName),
// drawn in a colour on a size × size square.
import QtQuick
import QtQuick.Shapes

Shape {
    id: icon
    property string name
    property color tint
    property real size: 16
    width: size
    height: size
    // Each icon's strokes on a 1 × 1 square: polylines [x0, y0, x1, y1, ...].
    readonly property var strokes: ({
        "check": [[0.18, 0.52, 0.42, 0.76, 0.84, 0.26]],
        "cross": [[0.22, 0.22, 0.78, 0.78], [0.78, 0.22, 0.22, 0.78]]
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
        strokeColor: icon.tint
        strokeWidth: Math.max(1.2, icon.size / 11)
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        PathSvg { path: icon.svg(icon.strokes[icon.name], icon.size) }
    }
}
