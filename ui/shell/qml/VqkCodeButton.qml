// "Send code" at the right end of a code field, and its count-down.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: button
    required property var model
    objectName: "codeButton"
    width: label.implicitWidth + 20
    height: 30
    PlainText {
        id: label
        visible: !button.model.sending
        anchors.centerIn: parent
        wrapMode: Text.NoWrap
        font.pixelSize: 13
        text: button.model.label
        color: button.model.remaining > 0 ? UiCore.theme.subText : "#2E7CF6"
    }
    BusyIndicator { visible: button.model.sending; running: visible; anchors.centerIn: parent; width: 18; height: 18 }
    MouseArea {
        anchors.fill: parent
        enabled: button.model.enabled && button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.model.press()
    }
}
