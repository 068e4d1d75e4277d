// The frame of every dialog: the classic look (radius 18, buttons as actions) or the
// product look (radius 12, hairline outline, buttons inside the content).
import QtQuick
import Quillon.Core

Rectangle {
    id: frame
    property string title
    // The content's width constraints (the frame adds its 24-point margins).
    property real minWidth: 0
    property real maxWidth: 500
    property list<QtObject> actions
    default property alias content: body.data
    readonly property bool product: UiCore.product
    // The product look's dialog theme, which the controls inside take too.
    VqkTheme.dialog: product
    readonly property var dlg: product ? UiCore.theme.look("dialog", VqkTheme.hairline) : null
    // How wide the content would be unwrapped: views with wrapping text say so.
    property real naturalWidth: column.implicitWidth
    width: Math.min(maxWidth, Math.max(minWidth, naturalWidth, actionRow.visible ? actionRow.implicitWidth : 0)) + 48
    height: column.implicitHeight + 48
    radius: UiCore.theme.dialogRadius
    color: UiCore.theme.dialogBackground
    border.color: UiCore.theme.dialogBorder
    border.width: dlg ? dlg.dialogOutlineWidth : 1

    Column {
        id: column
        x: 24; y: 24
        width: frame.width - 48
        spacing: 16
        PlainText {
            objectName: "alertTitle"
            visible: frame.title.length > 0
            text: frame.title
            width: parent.width
            font.pixelSize: frame.dlg ? frame.dlg.dialogTitleSize : 21
            font.weight: frame.dlg ? Font.DemiBold : Font.Normal
            color: frame.dlg ? frame.dlg.dialogText : UiCore.theme.text
        }
        Column { id: body; width: parent.width; spacing: 8 }
        Row {
            id: actionRow
            visible: !frame.product && frame.actions.length > 0
            anchors.right: parent.right
            spacing: 8
            Repeater { model: frame.actions; delegate: DialogButton { required property var modelData; button: modelData } }
        }
    }
}
