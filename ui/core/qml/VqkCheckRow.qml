// A single-choice row (vqkCheckRow): the label, and a 16-wide slot with a check mark in
// the product blue when selected; enabled exactly when it has a tap action.
import QtQuick
import Quillon.Core

VqkRow {
    id: row
    property string label
    property bool selected: false
    enabled: hasAction
    leading: VqkLabel { width: parent ? parent.width : implicitWidth; text: row.label }
    trailing: Item {
        width: 16; height: 16
        VqkIcon { objectName: "rowCheck"; visible: row.selected; name: "check"; size: 16; tint: VqkStyle.accent }
    }
}
