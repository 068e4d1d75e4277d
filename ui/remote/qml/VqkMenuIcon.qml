// The product look's line icons of menu rows and toolbar buttons, by name (vqkIconName),
// drawn in a colour on a size × size square: each an outline on a 24 × 24 grid, a few with
// a filled part.
import QtQuick
import QtQuick.Shapes

Item {
    id: icon
    property string name
    property color tint
    property real size: 16
    width: size
    height: size
    readonly property var paths: ({
        "check": { s: "M 4.5 12.5 L 9.5 17.5 L 19.5 6.5" },
        "cross": { s: "M 5 5 L 19 19 M 19 5 L 5 19" },
        "restartCircle": { s: "M 12 2 A 10 10 0 1 1 11.99 2 M 16.5 9.5 A 5 5 0 1 0 17 13 M 16.8 6.2 L 16.8 9.7 L 13.3 9.7" },
        "refresh": { s: "M 19 8 A 8 8 0 1 0 20 13 M 19.5 3.5 L 19 8 L 14.5 7.5" },
        "keyboard": { s: "M 3 6 L 21 6 L 21 18 L 3 18 Z M 6.5 9.5 L 7.5 9.5 M 10.5 9.5 L 11.5 9.5 M 14.5 9.5 L 15.5 9.5 M 17.5 9.5 L 18 9.5 M 6.5 12.5 L 7.5 12.5 M 10.5 12.5 L 11.5 12.5 M 14.5 12.5 L 15.5 12.5 M 8 15 L 16 15" },
        "padlock": { s: "M 5 11 L 19 11 L 19 21 L 5 21 Z M 8 11 L 8 7.5 A 4 4 0 0 1 16 7.5 L 16 11 M 12 15 L 12 17" },
        "padlockOpen": { s: "M 5 11 L 19 11 L 19 21 L 5 21 Z M 8 11 L 8 7.5 A 4 4 0 0 1 15.7 5.9 M 12 15 L 12 17" },
        "codeSlash": { s: "M 8 7 L 3 12 L 8 17 M 16 7 L 21 12 L 16 17 M 14 5 L 10 19" },
        "arrowsLeftRight": { s: "M 4 8 L 20 8 M 16 4 L 20 8 L 16 12 M 20 16 L 4 16 M 8 12 L 4 16 L 8 20" },
        "antenna": { s: "M 12 11.5 L 12 21 M 9 21 L 15 21 M 8.5 6.5 A 5 5 0 0 0 8.5 13.5 M 15.5 6.5 A 5 5 0 0 1 15.5 13.5 M 5.5 3.5 A 9 9 0 0 0 5.5 16.5 M 18.5 3.5 A 9 9 0 0 1 18.5 16.5",
                     f: "M 12 8.5 A 1.5 1.5 0 1 1 11.99 8.5 Z" },
        "videoCamera": { s: "M 2 7 L 15 7 L 15 17 L 2 17 Z M 15 10.5 L 22 7 L 22 17 L 15 13.5" },
        "folder": { s: "M 2.5 6 L 2.5 19 L 21.5 19 L 21.5 8.5 L 11.5 8.5 L 9.5 6 Z" },
        "chatText": { s: "M 4 4 L 20 4 L 20 16 L 9 16 L 5 20 L 5 16 L 4 16 Z M 8 8.5 L 16 8.5 M 8 12 L 13 12" },
        "phone": { s: "M 5 3 L 9 3 L 10.5 7.5 L 8 9 A 11 11 0 0 0 15 16 L 16.5 13.5 L 21 15 L 21 19 A 2 2 0 0 1 19 21 A 16 16 0 0 1 3 5 A 2 2 0 0 1 5 3 Z" },
        "phoneDown": { s: "M 2.5 13.5 A 13 13 0 0 1 21.5 13.5 L 20.5 16.5 L 16.5 15.5 L 16 12.5 A 11 11 0 0 0 8 12.5 L 7.5 15.5 L 3.5 16.5 Z" },
        "phoneUpRight": { s: "M 5 3 L 9 3 L 10.5 7.5 L 8 9 A 11 11 0 0 0 15 16 L 16.5 13.5 L 21 15 L 21 19 A 2 2 0 0 1 19 21 A 16 16 0 0 1 3 5 A 2 2 0 0 1 5 3 Z M 14 10 L 21 3 M 16 3 L 21 3 L 21 8" },
        "pencil": { s: "M 4 20 L 5 15.5 L 16 4.5 L 19.5 8 L 8.5 19 Z M 13.5 7 L 17 10.5" },
        "star": { s: "M 12 2.5 L 14.9 8.6 L 21.5 9.3 L 16.5 13.8 L 17.9 20.4 L 12 17 L 6.1 20.4 L 7.5 13.8 L 2.5 9.3 L 9.1 8.6 Z" },
        "starSlash": { s: "M 12 2.5 L 14.9 8.6 L 21.5 9.3 L 16.5 13.8 L 17.9 20.4 L 12 17 L 6.1 20.4 L 7.5 13.8 L 2.5 9.3 L 9.1 8.6 Z M 3 3 L 21 21" },
        "clipboard": { s: "M 8 4 L 6 4 L 6 21 L 18 21 L 18 4 L 16 4 M 9 2.5 L 15 2.5 L 15 5.5 L 9 5.5 Z M 9 10 L 15 10 M 9 13.5 L 15 13.5 M 9 17 L 13 17" },
        "note": { s: "M 11 4 L 4 4 L 4 20 L 20 20 L 20 13 M 18 2.5 L 21.5 6 L 12 15.5 L 8 16 L 8.5 12 Z" },
        "reverse": { s: "M 4 10 L 4 6 L 18 6 M 15 3 L 18 6 L 15 9 M 20 14 L 20 18 L 6 18 M 9 15 L 6 18 L 9 21" },
        "viewfinder": { s: "M 3 8 L 3 3 L 8 3 M 16 3 L 21 3 L 21 8 M 21 16 L 21 21 L 16 21 M 8 21 L 3 21 L 3 16 M 12 8.5 A 3.5 3.5 0 1 1 11.99 8.5" },
        "trash": { s: "M 4 6 L 20 6 M 9 6 L 9 3.5 L 15 3.5 L 15 6 M 6 6 L 7 21 L 17 21 L 18 6 M 10 10 L 10 17 M 14 10 L 14 17" },
        "copy": { s: "M 8 8 L 20 8 L 20 21 L 8 21 Z M 16 8 L 16 3 L 4 3 L 4 16 L 8 16" },
        "settings": { s: "M 12 8.5 A 3.5 3.5 0 1 1 11.99 8.5 M 12 2.5 L 12 5.5 M 12 18.5 L 12 21.5 M 2.5 12 L 5.5 12 M 18.5 12 L 21.5 12 M 5.3 5.3 L 7.4 7.4 M 16.6 16.6 L 18.7 18.7 M 5.3 18.7 L 7.4 16.6 M 16.6 7.4 L 18.7 5.3 M 12 5.5 A 6.5 6.5 0 1 1 11.99 5.5" },
        "desktop": { s: "M 2.5 4 L 21.5 4 L 21.5 16 L 2.5 16 Z M 12 16 L 12 20 M 7.5 20.5 L 16.5 20.5" },
        "pinFilled": { s: "M 12 14.5 L 12 21", f: "M 9 3 L 15 3 L 14 9 L 18 13 L 18 14.5 L 6 14.5 L 6 13 L 10 9 Z" },
        "pinOutline": { s: "M 9 3 L 15 3 L 14 9 L 18 13 L 18 14.5 L 6 14.5 L 6 13 L 10 9 Z M 12 14.5 L 12 21" },
        "phonePortrait": { s: "M 7 2 L 17 2 L 17 22 L 7 22 Z M 11 18.5 L 13 18.5" },
        "stackedRects": { s: "M 4 3 L 20 3 L 20 10 L 4 10 Z M 4 14 L 20 14 L 20 21 L 4 21 Z" },
        "grid": { s: "M 3 3 L 10 3 L 10 10 L 3 10 Z M 14 3 L 21 3 L 21 10 L 14 10 Z M 3 14 L 10 14 L 10 21 L 3 21 Z M 14 14 L 21 14 L 21 21 L 14 21 Z" },
        "record": { s: "M 12 2.5 A 9.5 9.5 0 1 1 11.99 2.5", f: "M 12 8 A 4 4 0 1 1 11.99 8 Z" }
    })
    readonly property var path: paths[name] || ({})
    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft
        ShapePath {
            strokeColor: icon.tint
            strokeWidth: 1.8
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.path.s || "" }
        }
        ShapePath {
            strokeColor: "transparent"
            fillColor: icon.tint
            PathSvg { path: icon.path.f || "" }
        }
    }
}
