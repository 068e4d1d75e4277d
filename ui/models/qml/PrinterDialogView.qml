// The incoming print job: the default printer or the chosen one from the list, and the
// boxes that keep the choice. Printer names are the system's: shown as plain text.
import QtQuick
import QtQuick.Controls
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    readonly property color chosen: "#FF2C8CFF"
    title: model.title
    minWidth: 500
    maxWidth: 500
    actions: product ? [] : model.buttons

    component ChoiceRow: Row {
        id: row
        property string label
        property bool checked
        property bool radio: true
        signal chosen()
        spacing: 4
        width: parent.width
        // Radio buttons and check boxes differ in width: their texts line up all the same.
        Item {
            width: 36
            height: Math.max(radio.implicitHeight, check.implicitHeight)
            RadioButton {
                id: radio
                visible: row.radio
                checked: row.checked
                anchors.centerIn: parent
                onClicked: { row.chosen(); checked = Qt.binding(() => row.checked) }
            }
            CheckBox {
                id: check
                visible: !row.radio
                checked: row.checked
                anchors.centerIn: parent
                onClicked: { row.chosen(); checked = Qt.binding(() => row.checked) }
            }
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 40
            text: row.label
            MouseArea { anchors.fill: parent; onClicked: row.chosen() }
        }
    }

    PlainText { text: box.model.tip; width: parent.width }
    ChoiceRow {
        objectName: "useDefault"
        label: box.model.defaultLabel
        checked: box.model.jobAction === ""
        onChosen: box.model.chooseJobAction("")
    }
    ChoiceRow {
        objectName: "useSelected"
        label: box.model.selectedLabel
        checked: box.model.jobAction === "selected"
        onChosen: box.model.chooseJobAction("selected")
    }
    ListView {
        objectName: "printers"
        width: parent.width
        height: box.model.listHeight
        clip: true
        model: box.model.printerNames
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        delegate: Rectangle {
            id: printerRow
            required property string modelData
            readonly property bool isSelected: modelData === box.model.selectedPrinter
            objectName: "printer:" + modelData
            width: ListView.view.width
            height: box.model.rowHeight
            radius: 5
            color: !isSelected ? UiCore.theme.card
                   : box.model.jobAction === "selected" ? box.chosen
                   : Qt.rgba(box.chosen.r, box.chosen.g, box.chosen.b, 0.5)
            PlainText {
                x: 10
                width: parent.width - 20
                anchors.verticalCenter: parent.verticalCenter
                text: printerRow.modelData
                font.pixelSize: 14
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
            MouseArea { anchors.fill: parent; onClicked: box.model.selectPrinter(printerRow.modelData) }
        }
    }
    ChoiceRow {
        objectName: "saveSettings"
        radio: false
        label: box.model.saveLabel
        checked: box.model.saveSettings
        onChosen: box.model.toggleSaveSettings()
    }
    ChoiceRow {
        objectName: "dontShowAgain"
        radio: false
        label: box.model.dontShowLabel
        checked: box.model.dontShowAgain
        onChosen: box.model.toggleDontShowAgain()
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
