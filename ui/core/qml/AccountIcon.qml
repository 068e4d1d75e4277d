// The account glyph in front of a user name field: a head and shoulders.
import QtQuick
import QtQuick.Shapes
import Quillon.Core

Shape {
    width: 16; height: 16
    ShapePath {
        strokeWidth: -1
        fillColor: UiCore.theme.subText
        PathSvg { path: "M 8 1 A 3.5 3.5 0 1 1 7.99 1 Z M 1 15 Q 1 9 8 9 Q 15 9 15 15 Z" }
    }
}
