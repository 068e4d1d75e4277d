// The About tab's update row: the version or the update available, and Check for
// updates or Download (a spinner while a check runs).
import QtQuick
import Quillon.Core

Item {
    id: root
    property var update
    width: parent ? parent.width : 480
    implicitHeight: 40
    PlainText {
        objectName: "rowText"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - action.width - 16
        text: root.update.rowText
        font.pixelSize: 13
        color: root.update.available ? "#FF3B30" : UiCore.theme.text
    }
    VqkSpinner { visible: root.update.checking; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter }
    VqkUpdateDot {
        id: action
        update: root.update
        visible: !root.update.checking
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        // Room on the right for the dot, which would sit on the label's last letters.
        width: label.implicitWidth + 8; height: label.implicitHeight
        PlainText {
            id: label
            objectName: "rowButton"
            text: root.update.rowButton
            wrapMode: Text.NoWrap
            font.pixelSize: 13
            color: UiCore.theme.accent
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.update.manualCheck() }
        }
    }
}
