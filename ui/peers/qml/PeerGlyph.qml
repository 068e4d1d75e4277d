// The line glyphs of the peer area's controls, drawn in a colour on a square: "search",
// "grid", "tile", "list", "sort", "select", "checked", "trash", "close", "sad", "tag",
// "refresh", "group" (a device group) and the tabs' "recent", "fav", "lan", "book" and
// "devices".
import QtQuick
import QtQuick.Shapes

Shape {
    id: glyph
    property string name
    property color tint
    property real size: 16
    width: size
    height: size
    // Each glyph as a path on a 1 x 1 square: "M"/"L" strokes, "O" a circle (x, y, r),
    // "R" a rectangle (x, y, w, h).
    readonly property var strokes: ({
        "search": [["O", 0.42, 0.42, 0.27], ["M", 0.62, 0.62, 0.86, 0.86]],
        "grid": [["R", 0.14, 0.14, 0.3, 0.3], ["R", 0.56, 0.14, 0.3, 0.3], ["R", 0.14, 0.56, 0.3, 0.3], ["R", 0.56, 0.56, 0.3, 0.3]],
        "tile": [["R", 0.12, 0.16, 0.76, 0.28], ["R", 0.12, 0.56, 0.76, 0.28]],
        "list": [["M", 0.14, 0.25, 0.86, 0.25], ["M", 0.14, 0.5, 0.86, 0.5], ["M", 0.14, 0.75, 0.86, 0.75]],
        "sort": [["M", 0.14, 0.25, 0.86, 0.25], ["M", 0.14, 0.5, 0.64, 0.5], ["M", 0.14, 0.75, 0.42, 0.75]],
        "select": [["R", 0.14, 0.14, 0.72, 0.72]],
        "checked": [["R", 0.14, 0.14, 0.72, 0.72], ["M", 0.3, 0.5, 0.45, 0.65, 0.72, 0.36]],
        "trash": [["M", 0.16, 0.26, 0.84, 0.26], ["M", 0.38, 0.26, 0.4, 0.14, 0.6, 0.14, 0.62, 0.26],
                  ["M", 0.24, 0.26, 0.3, 0.88, 0.7, 0.88, 0.76, 0.26], ["M", 0.43, 0.42, 0.43, 0.72], ["M", 0.57, 0.42, 0.57, 0.72]],
        "close": [["M", 0.25, 0.25, 0.75, 0.75], ["M", 0.75, 0.25, 0.25, 0.75]],
        "recent": [["O", 0.5, 0.5, 0.38], ["M", 0.5, 0.28, 0.5, 0.5, 0.66, 0.6]],
        "fav": [["M", 0.5, 0.1, 0.62, 0.38, 0.9, 0.4, 0.68, 0.6, 0.75, 0.88, 0.5, 0.73, 0.25, 0.88, 0.32, 0.6,
                 0.1, 0.4, 0.38, 0.38, 0.5, 0.1]],
        "lan": [["O", 0.5, 0.5, 0.38], ["M", 0.64, 0.36, 0.56, 0.56, 0.36, 0.64, 0.44, 0.44, 0.64, 0.36]],
        "group": [["R", 0.1, 0.3, 0.56, 0.4], ["M", 0.22, 0.18, 0.78, 0.18, 0.78, 0.58], ["M", 0.34, 0.06, 0.9, 0.06, 0.9, 0.46],
                  ["M", 0.26, 0.84, 0.5, 0.84], ["M", 0.38, 0.7, 0.38, 0.84]],
        "book": [["R", 0.2, 0.12, 0.62, 0.76], ["M", 0.34, 0.12, 0.34, 0.88], ["M", 0.48, 0.34, 0.7, 0.34],
                 ["M", 0.48, 0.5, 0.7, 0.5]],
        "devices": [["R", 0.1, 0.16, 0.8, 0.52], ["M", 0.5, 0.68, 0.5, 0.84], ["M", 0.3, 0.86, 0.7, 0.86]],
        "tag": [["M", 0.14, 0.14, 0.5, 0.14, 0.88, 0.52, 0.52, 0.88, 0.14, 0.5, 0.14, 0.14], ["O", 0.34, 0.34, 0.06]],
        "refresh": [["C", 0.5, 0.5, 0.32, -40, 260], ["M", 0.6, 0.3, 0.75, 0.3, 0.75, 0.14]],
        "sad": [["O", 0.5, 0.5, 0.42], ["O", 0.35, 0.4, 0.03], ["O", 0.65, 0.4, 0.03], ["A", 0.3, 0.72, 0.7, 0.72]]
    })
    function svg(list, s) {
        let d = "";
        for (const p of list || []) {
            if (p[0] === "O") {
                const x = p[1] * s, y = p[2] * s, r = p[3] * s;
                d += "M " + (x - r) + " " + y + " A " + r + " " + r + " 0 1 0 " + (x + r) + " " + y
                     + " A " + r + " " + r + " 0 1 0 " + (x - r) + " " + y + " ";
            } else if (p[0] === "R") {
                const x = p[1] * s, y = p[2] * s, w = p[3] * s, h = p[4] * s;
                d += "M " + x + " " + y + " L " + (x + w) + " " + y + " L " + (x + w) + " " + (y + h)
                     + " L " + x + " " + (y + h) + " Z ";
            } else if (p[0] === "C") {
                // An arc around (x, y) of radius r, clockwise from angle a0 to a1 (degrees).
                const x = p[1] * s, y = p[2] * s, r = p[3] * s;
                const a0 = p[4] * Math.PI / 180, a1 = p[5] * Math.PI / 180;
                d += "M " + (x + r * Math.cos(a0)) + " " + (y + r * Math.sin(a0)) + " A " + r + " " + r + " 0 "
                     + (p[5] - p[4] > 180 ? 1 : 0) + " 1 " + (x + r * Math.cos(a1)) + " " + (y + r * Math.sin(a1)) + " ";
            } else if (p[0] === "A") {
                // A frown from (x1, y) to (x2, y).
                const r = (p[3] - p[1]) * s * 0.8;
                d += "M " + p[1] * s + " " + p[2] * s + " A " + r + " " + r + " 0 0 1 " + p[3] * s + " " + p[4] * s + " ";
            } else {
                d += "M " + p[1] * s + " " + p[2] * s;
                for (let i = 3; i < p.length; i += 2) d += " L " + p[i] * s + " " + p[i + 1] * s;
                d += " ";
            }
        }
        return d;
    }
    ShapePath {
        strokeColor: glyph.tint
        strokeWidth: Math.max(1.3, glyph.size / 12)
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        PathSvg { path: glyph.svg(glyph.strokes[glyph.name], glyph.size) }
    }
}
