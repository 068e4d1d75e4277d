// A tooltip whose text is drawn as plain text: what it shows may come from the peer.
import QtQuick
import QtQuick.Controls
import Quillon.Core

ToolTip {
    id: tip
    delay: 300
    contentItem: PlainText {
        objectName: "plainToolTipText"
        text: tip.text
        wrapMode: Text.NoWrap
        font.pixelSize: 12
        color: UiCore.theme.text
    }
    background: Rectangle {
        radius: 4
        color: UiCore.theme.dialogBackground
        border.width: 1
        border.color: UiCore.theme.dialogBorder
    }
}
