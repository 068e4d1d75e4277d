// The product look's chat window: a translucent rounded panel over a blur of what lies
// behind (`backdrop`), a 40-high header that drags the window with its title centred and
// a small close button at its end, and the chat page below.
import QtQuick
import Quillon.Core

Item {
    id: frame
    objectName: "vqkChatWindowFrame"
    property QtObject entry
    property Item backdrop
    property var onDrag: function (dx, dy) {}
    signal close()
    // Presses on the frame stay with it.
    MouseArea { anchors.fill: parent }
    VqkLiquidGlass {
        anchors.fill: parent
        radius: 16
        padding: 0
        blurSigma: 30
        backdrop: frame.backdrop
    }
    CustomAppBar {
        id: header
        objectName: "chatWindowHeader"
        width: parent.width
        height: 40
        pan: frame.onDrag
        PlainText {
            anchors.centerIn: parent
            text: frame.entry ? frame.entry.title : ""
            color: Vqk.dark ? "white" : "#1D1D1F"
            font.pixelSize: 13
            font.bold: true
            wrapMode: Text.NoWrap
        }
        Rectangle {
            objectName: "chatWindowClose"
            width: 20; height: 20; radius: 10
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            color: Vqk.dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.08)
            VqkIcon { anchors.centerIn: parent; name: "chat-close"; size: 10; tint: Vqk.dark ? "white" : "#3A3A3C" }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                preventStealing: true
                onClicked: frame.close()
            }
        }
    }
    ChatPage {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        model: frame.entry ? frame.entry.page : null
    }
}
