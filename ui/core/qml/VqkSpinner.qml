// A small activity spinner: a quarter ring turning.
import QtQuick
import QtQuick.Shapes
import Quillon.Core

Shape {
    id: spinner
    property real size: 12
    width: size; height: size
    ShapePath {
        strokeColor: UiCore.theme.subText
        strokeWidth: Math.max(1.5, spinner.size / 7)
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        PathAngleArc {
            centerX: spinner.size / 2; centerY: spinner.size / 2
            radiusX: spinner.size / 2 - 1.5; radiusY: spinner.size / 2 - 1.5
            startAngle: 0; sweepAngle: 270
        }
    }
    RotationAnimation on rotation { from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: spinner.visible }
}
