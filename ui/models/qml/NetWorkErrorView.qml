// The peer lists' network error: the tip (left out when the server answered with an
// error), "Retry", which refreshes the user, and the last error text, selectable.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Column {
    id: view
    required property var user
    spacing: 16
    PlainText {
        objectName: "tip"
        visible: !view.user.serverError
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, view.width)
        horizontalAlignment: Text.AlignHCenter
        text: UiCore.tr("network_error_tip")
    }
    Button {
        objectName: "retry"
        anchors.horizontalCenter: parent.horizontalCenter
        text: UiCore.tr("Retry")
        onClicked: view.user.refreshCurrentUser()
    }
    TextEdit {
        objectName: "error"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, view.width)
        horizontalAlignment: TextEdit.AlignHCenter
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        text: view.user.networkError
        color: "red"
        font.pixelSize: 11
    }
}
