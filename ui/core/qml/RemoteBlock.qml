// Input blocked while a remote user works here: the content takes no pointer or keys, and
// a veil says why.
import QtQuick
import Quillon.Core

Item {
    id: block
    required property var model
    default property alias content: holder.data
    // The model goes before its view when the window closes.
    readonly property bool product: !!model && model.product
    HoverHandler {
        onHoveredChanged: if (block.model) hovered ? block.model.pointerEntered() : block.model.pointerLeft()
    }
    PreventMouseKey { id: holder; anchors.fill: parent; blocked: !!block.model && block.model.blocked }
    Rectangle {
        anchors.fill: parent
        visible: !!block.model && block.model.mask && block.model.blocked
        color: block.product ? Qt.rgba(0, 0, 0, 0.35) : Qt.rgba(0, 0, 0, 0.5)
        Rectangle {
            visible: block.product
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, note.implicitWidth + 28)
            height: note.implicitHeight + 20
            radius: 14
            color: "#E62C2C2E"
            PlainText {
                id: note
                anchors.centerIn: parent
                width: Math.min(implicitWidth, block.width - 60)
                text: block.model ? block.model.text : ""
                color: "white"
                font.pixelSize: 13
                lineHeight: 1.4
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
