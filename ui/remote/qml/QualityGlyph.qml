// The line glyphs of the quality panel and the mobile actions bar, drawn in a colour on a
// size × size square: "speed", "film", "timer", "bitrate", "codec", "chroma", "back",
// "home", "more" and "down".
import QtQuick
import QtQuick.Shapes

Shape {
    id: glyph
    property string name
    property color tint: "white"
    property real size: 14
    property real weight: Math.max(1.2, size / 10)
    width: size
    height: size
    // A circle as a closed stroke of 24 segments, centre (cx, cy), radius r, from angle a0
    // to a1 (degrees, clockwise from the right).
    function arc(cx, cy, r, a0, a1) {
        const out = [];
        for (let i = 0; i <= 24; ++i) {
            const a = (a0 + (a1 - a0) * i / 24) * Math.PI / 180;
            out.push(cx + r * Math.cos(a), cy + r * Math.sin(a));
        }
        return out;
    }
    readonly property var strokes: ({
        "speed": [arc(0.5, 0.62, 0.4, 180, 360), [0.5, 0.62, 0.72, 0.36]],
        "film": [[0.14, 0.16, 0.86, 0.16, 0.86, 0.84, 0.14, 0.84, 0.14, 0.16], [0.32, 0.16, 0.32, 0.84],
                 [0.68, 0.16, 0.68, 0.84], [0.14, 0.5, 0.32, 0.5], [0.68, 0.5, 0.86, 0.5]],
        "timer": [arc(0.5, 0.56, 0.36, 0, 360), [0.5, 0.56, 0.5, 0.36], [0.4, 0.1, 0.6, 0.1]],
        "bitrate": [[0.32, 0.84, 0.32, 0.16], [0.16, 0.32, 0.32, 0.16, 0.48, 0.32],
                    [0.68, 0.16, 0.68, 0.84], [0.52, 0.68, 0.68, 0.84, 0.84, 0.68]],
        "codec": [[0.14, 0.34, 0.66, 0.34, 0.66, 0.86, 0.14, 0.86, 0.14, 0.34],
                  [0.34, 0.34, 0.34, 0.14, 0.86, 0.14, 0.86, 0.66, 0.66, 0.66]],
        "chroma": [arc(0.5, 0.36, 0.24, 0, 360), arc(0.36, 0.62, 0.24, 0, 360), arc(0.64, 0.62, 0.24, 0, 360)],
        "back": [[0.62, 0.2, 0.32, 0.5, 0.62, 0.8]],
        "home": [arc(0.5, 0.5, 0.3, 0, 360)],
        "more": [[0.22, 0.22, 0.78, 0.22, 0.78, 0.78, 0.22, 0.78, 0.22, 0.22]],
        "down": [[0.22, 0.38, 0.5, 0.66, 0.78, 0.38]]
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
        strokeWidth: glyph.weight
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        PathSvg { path: glyph.svg(glyph.strokes[glyph.name], glyph.size) }
    }
}
