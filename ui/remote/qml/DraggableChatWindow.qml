// The floating chat window of a session over the session page, 250 x 350 on the window's
// stored chat position and dragged by its top bar. Product look: the frosted frame, and a
// press anywhere outside it closes the window. Classic look: a thin grey border, a top
// bar with the title (dimmed while the window does not have the focus) and a close button.
// A press inside takes the focus back. `entry` is its overlay entry.
import QtQuick
import Quillon.Core

Item {
    id: view
    objectName: "chatWindow"
    property QtObject entry
    anchors.fill: parent
    // The page under the overlay, which the product frame blurs.
    readonly property Item covered: parent && parent.parent ? parent.parent.children[0] : null

    MouseArea {
        objectName: "chatOutside"
        anchors.fill: parent
        enabled: view.entry !== null && view.entry.product
        visible: enabled
        onPressed: view.entry.pressedOutside()
    }
    Draggable {
        id: place
        draggable: view.entry ? view.entry.draggable : null
        Loader {
            anchors.fill: parent
            sourceComponent: view.entry && view.entry.product ? vqkFrame : classicFrame
        }
        MouseArea {
            anchors.fill: parent
            onPressed: (mouse) => {
                view.entry.pressed();
                mouse.accepted = false;
            }
        }
    }
    Component {
        id: vqkFrame
        VqkChatWindowFrame {
            entry: view.entry
            backdrop: view.covered
            onDrag: place.pan
            onClose: view.entry.close()
        }
    }
    Component {
        id: classicFrame
        Rectangle {
            objectName: "classicChatWindowFrame"
            color: UiCore.theme.background
            border.width: 1
            border.color: "grey"
            MouseArea { anchors.fill: parent }
            CustomAppBar {
                id: bar
                objectName: "chatWindowHeader"
                x: 1; y: 1
                width: parent.width - 2
                height: 38
                pan: place.pan
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    opacity: view.entry && view.entry.focused ? 1 : 0.4
                    VqkIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chat-outline"
                        size: 18
                        tint: UiCore.theme.text
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: view.entry ? view.entry.title : ""
                        wrapMode: Text.NoWrap
                    }
                }
                ActionIcon {
                    objectName: "chatWindowClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: "close"
                    message: view.entry ? view.entry.closeTip : ""
                    onTapped: view.entry.close()
                }
            }
            ChatPage {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: bar.bottom
                anchors.bottom: parent.bottom
                anchors.margins: 1
                model: view.entry ? view.entry.page : null
            }
        }
    }
}
