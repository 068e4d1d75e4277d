// The password field: a lock in front, the eye behind it that shows or hides the
// password, drawn in the light theme's primary blue in both themes.
import QtQuick
import QtQuick.Shapes
import Quillon.Core

DialogTextField {
    id: field
    required property var model
    title: model.title
    hintText: model.hint
    errorText: model.errorText
    obscureText: !model.passwordVisible
    autoFocus: model.autoFocus
    text: model.text
    Connections { target: field.input; function onTextEdited() { field.model.text = field.input.text } }
    prefix: Shape {
        width: 16; height: 16
        ShapePath {
            strokeWidth: -1
            fillColor: UiCore.theme.subText
            PathSvg { path: "M 4 7 L 4 5 A 4 4 0 0 1 12 5 L 12 7 L 10 7 L 10 5 A 2 2 0 0 0 6 5 L 6 7 Z M 3 7 L 13 7 L 13 15 L 3 15 Z" }
        }
    }
    suffix: Item {
        objectName: "eye"
        width: 24; height: 24
        Shape {
            anchors.centerIn: parent
            width: 18; height: 12
            ShapePath {
                strokeColor: "#2196F3"; strokeWidth: 1.5; fillColor: "transparent"
                startX: 1; startY: 6
                PathQuad { x: 17; y: 6; controlX: 9; controlY: -4 }
                PathQuad { x: 1; y: 6; controlX: 9; controlY: 16 }
            }
            ShapePath {
                strokeColor: "transparent"; fillColor: "#2196F3"
                PathAngleArc { centerX: 9; centerY: 6; radiusX: 2.5; radiusY: 2.5; startAngle: 0; sweepAngle: 360 }
            }
            // Crossed out while the password is hidden.
            ShapePath {
                strokeColor: field.model.passwordVisible ? "transparent" : "#2196F3"; strokeWidth: 1.5
                startX: 2; startY: 11
                PathLine { x: 16; y: 1 }
            }
        }
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: field.model.toggleVisible() }
    }
}
