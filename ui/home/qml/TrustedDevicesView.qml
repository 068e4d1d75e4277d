// The trusted devices: a box per row and one for all, then platform, ID, user name and
// the days left; the table shrinks as a whole to the dialog's width.
import QtQuick
import QtQuick.Controls
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    readonly property var widths: [36, 90, 100, 110, 130]
    title: model.title
    minWidth: 300
    maxWidth: 500
    naturalWidth: table.implicitWidth
    actions: product ? [] : model.buttons
    Item {
        width: parent.width
        height: table.implicitHeight * table.scale
        Column {
            id: table
            objectName: "table"
            transformOrigin: Item.TopLeft
            scale: Math.min(1, parent.width / implicitWidth)
            Row {
                CheckBox {
                    objectName: "selectAll"
                    width: box.widths[0]
                    checked: box.model.selectAll
                    onToggled: box.model.setAllSelected(checked)
                }
                Repeater {
                    model: box.model.columns
                    delegate: PlainText {
                        required property string modelData
                        required property int index
                        width: box.widths[index + 1]
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                    }
                }
            }
            Repeater {
                model: box.model.rows
                delegate: Row {
                    id: row
                    required property var modelData
                    required property int index
                    CheckBox {
                        objectName: "row:" + row.index
                        width: box.widths[0]
                        checked: row.modelData.selected
                        onToggled: box.model.setRowSelected(row.index, checked)
                    }
                    Repeater {
                        model: [row.modelData.platform, row.modelData.id, row.modelData.name, row.modelData.days]
                        delegate: PlainText {
                            required property string modelData
                            required property int index
                            width: box.widths[index + 1]
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData
                            elide: Text.ElideRight
                            wrapMode: Text.NoWrap
                        }
                    }
                }
            }
        }
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
