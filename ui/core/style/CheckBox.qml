// A check box in the window's look (radius 5, no halo); its label is plain text.
import QtQuick
import QtQuick.Templates as T
import Quillon.Core

T.CheckBox {
    id: control
    readonly property var vqk: UiCore.theme.product ? UiCore.theme.look(VqkTheme.variant, VqkTheme.hairline) : null
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 4
    spacing: 8
    font.pixelSize: 13
    indicator: Rectangle {
        implicitWidth: 18
        implicitHeight: 18
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: control.vqk ? control.vqk.checkRadius : 5
        opacity: control.vqk && !control.enabled ? 0.45 : 1
        color: control.checkState === Qt.Unchecked ? "transparent"
             : control.vqk ? control.vqk.checkFill : UiCore.theme.checkBox(true, control.enabled)
        border.width: control.checkState !== Qt.Unchecked ? 0 : control.vqk ? control.vqk.checkOutlineWidth : 2
        border.color: control.vqk ? control.vqk.checkOutline : UiCore.theme.checkBox(false, control.enabled)
        // The tick, drawn: two strokes.
        Canvas {
            anchors.fill: parent
            visible: control.checkState === Qt.Checked
            onPaint: {
                const g = getContext("2d");
                g.reset();
                g.strokeStyle = "white";
                g.lineWidth = 2;
                g.beginPath();
                g.moveTo(4, 9.5);
                g.lineTo(7.5, 13);
                g.lineTo(14, 5.5);
                g.stroke();
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 10
            height: 2
            color: "white"
            visible: control.checkState === Qt.PartiallyChecked
        }
    }
    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: control.vqk ? UiCore.theme.vqk.text : UiCore.theme.text
        opacity: control.enabled ? 1 : 0.5
    }
}
