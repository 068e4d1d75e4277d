// The product window without connections: a title bar 40 high (dragging it moves the
// window; a round close button at its right) over a busy indicator and "Waiting".
import QtQuick
import QtQuick.Controls
import Quillon.Core

VqkCmBackdrop {
    id: waiting
    property string text
    signal drag()
    signal close()
    VqkCmPalette { id: pal }
    Item {
        objectName: "waitingTitleBar"
        width: parent.width
        height: 40
        DragHandler {
            target: null
            onActiveChanged: if (active) waiting.drag()
        }
        VqkCmCircleButton {
            objectName: "waitingClose"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            size: 26
            icon: "ft-close"
            onTapped: waiting.close()
        }
    }
    Column {
        anchors.centerIn: parent
        spacing: 12
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: waiting.visible
            focusPolicy: Qt.NoFocus
        }
        PlainText {
            objectName: "waitingText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: waiting.text
            color: pal.secondary
            font.pixelSize: 13
            wrapMode: Text.NoWrap
        }
    }
}
