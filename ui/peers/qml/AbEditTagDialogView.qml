// "Edit Tag": the current book's tags as chips, the chosen ones filled with their colours;
// a bar while the choice is stored, Cancel and OK.
import QtQuick
import QtQuick.Controls
import Quillon.Core
import Quillon.Peers

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    title: model.title
    minWidth: 300
    maxWidth: 500
    naturalWidth: 420
    actions: product ? [] : model.buttons

    Flow {
        objectName: "chips"
        width: parent.width
        spacing: 6
        Repeater {
            model: box.model.tagChips
            delegate: AddressBookTag {
                required property var modelData
                chip: modelData
                onTapped: box.model.tapTag(name)
            }
        }
    }
    ProgressBar { objectName: "progress"; visible: box.model.inProgress; indeterminate: true; width: parent.width }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
