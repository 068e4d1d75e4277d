// The setup check's result: its lines in one panel, and Done.
import QtQuick
import QtQuick.Controls
import Quillon.Core

VqkMcpDialog {
    id: root
    property var dialog
    property var model
    icon: model.glyph
    title: model.title
    onCloseRequested: dialog.close()
    Rectangle {
        objectName: "checkLines"
        width: parent.width
        height: lines.implicitHeight + 32
        radius: 16
        color: root.dark ? "#FF1E2025" : "white"
        Column {
            id: lines
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 2
            Repeater {
                model: root.model.lines
                delegate: TextEdit {
                    required property string modelData
                    width: lines.width
                    text: modelData
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 13
                    color: UiCore.theme.text
                }
            }
        }
    }
    action: VqkMcpAction {
        objectName: "checkDone"
        width: parent ? parent.width : implicitWidth
        primary: true
        label: root.model.doneLabel
        onActivated: root.dialog.close()
    }
}
