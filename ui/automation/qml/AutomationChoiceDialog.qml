// A value button's list: one button per option, the current one blue with a check mark;
// a press closes the dialog with that value.
import QtQuick
import Quillon.Core

VqkMcpDialog {
    id: root
    property var dialog
    property var model
    icon: model.glyph
    title: model.title
    onCloseRequested: dialog.close()
    Column {
        width: parent.width
        spacing: 6
        Repeater {
            model: root.model.options
            delegate: Rectangle {
                required property var modelData
                objectName: "choice-" + modelData.value
                width: parent.width
                height: 44
                radius: 13
                color: modelData.current ? Qt.rgba(0, 0.478, 1, 0.12) : "transparent"
                PlainText {
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.label
                    font.pixelSize: 14
                    font.weight: modelData.current ? Font.DemiBold : Font.Normal
                    color: modelData.current ? "#FF007AFF" : UiCore.theme.text
                }
                VqkMcpGlyph {
                    visible: modelData.current
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "check"
                    size: 18
                    color: "#FF007AFF"
                }
                MouseArea { anchors.fill: parent; onClicked: root.dialog.close(modelData.value) }
            }
        }
    }
}
