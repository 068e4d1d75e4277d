// One settings row by its kind, in either look.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: view
    required property var row
    property bool product: false
    // The product look's group keeps it as it is: it draws its own row.
    readonly property bool vqkRowMarker: true
    objectName: "row_" + (row.objectName ? row.objectName : (row.key ? row.key : row.label))
    readonly property color dangerFill: Qt.rgba(UiCore.theme.error.r, UiCore.theme.error.g, UiCore.theme.error.b, 0.75)
    readonly property real inset: row.indent * (product ? 8 : 10) + (product ? 0 : 10)
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    height: implicitHeight
    ToolTip.visible: row.tip.length > 0 && hover.hovered
    ToolTip.delay: 300
    ToolTip.text: row.tip
    HoverHandler { id: hover }

    Loader {
        id: loader
        x: view.inset
        width: view.width - view.inset
        sourceComponent: {
            switch (view.row.kind) {
            case "option": return view.product ? productSwitch : classicCheck
            case "check": return view.product ? productSwitch : classicCheck
            case "radio": return view.product ? productRadio : radio
            case "button": return view.product ? productButton : view.row.danger ? dangerButton : button
            case "countdown": return view.product ? productButton : button
            case "combo": return view.product ? productCombo : combo
            case "number": return view.product ? productNumber : number
            case "text": return view.product ? productText : textRow
            case "control": return controlRow
            }
            return null
        }
    }
    Component {
        id: productSwitch
        VqkRow {
            enabled: view.row.active
            hasAction: view.row.active
            onTapped: view.row.kind === "option" ? view.row.toggle() : view.row.tap()
            leading: VqkLabel {
                width: parent ? parent.width : implicitWidth
                text: view.row.label
            }
            trailing: VqkSwitch {
                objectName: "box"
                value: view.row.value
                interactive: view.row.active
                onToggledTo: view.row.kind === "option" ? view.row.toggle() : view.row.box()
            }
        }
    }
    Component {
        id: classicCheck
        Item {
            implicitHeight: 32
            TapHandler {
                enabled: view.row.kind === "option" ? view.row.active : !view.row.greyed
                onTapped: view.row.kind === "option" ? view.row.toggle() : view.row.tap()
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                VqkCheckbox {
                    objectName: "box"
                    anchors.verticalCenter: parent.verticalCenter
                    value: view.row.value
                    interactive: view.row.active
                    onChangedTo: view.row.kind === "option" ? view.row.toggle() : view.row.box()
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.row.label
                    color: view.row.greyed ? UiCore.theme.subText : UiCore.theme.text
                    font.pixelSize: 14
                }
                VqkIcon {
                    visible: view.row.kind === "check" && view.row.warning
                    anchors.verticalCenter: parent.verticalCenter
                    name: "bolt"; size: 14; tint: "#F5A623"
                }
            }
        }
    }
    Component {
        id: radio
        Item {
            implicitHeight: view.product ? 40 : 32
            TapHandler { enabled: view.row.active; onTapped: view.row.pick() }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                VqkRadio {
                    anchors.verticalCenter: parent.verticalCenter
                    own: true
                    groupValue: view.row.selected
                    enabled: view.row.active
                    onPicked: view.row.pick()
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.row.label
                    color: view.row.active ? UiCore.theme.text : UiCore.theme.subText
                    font.pixelSize: view.product ? 13 : 14
                }
            }
        }
    }
    Component {
        id: button
        Item {
            implicitHeight: 40
            Button {
                objectName: "button"
                anchors.verticalCenter: parent.verticalCenter
                text: view.row.label
                enabled: view.row.active
                onClicked: view.row.press()
            }
        }
    }
    Component {
        // A button that removes something stands on the theme's error colour.
        id: dangerButton
        Item {
            implicitHeight: 40
            Button {
                id: danger
                objectName: "button"
                anchors.verticalCenter: parent.verticalCenter
                text: view.row.label
                enabled: view.row.active
                onClicked: view.row.press()
                background: Rectangle {
                    implicitWidth: 80
                    implicitHeight: 32
                    radius: 8
                    color: view.dangerFill
                    opacity: danger.down ? 0.8 : 1
                }
            }
        }
    }
    Component {
        id: combo
        Item {
            implicitHeight: 40
            ComboBoxView {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(parent.width, 300)
                box: view.row.box
            }
        }
    }
    Component {
        id: number
        Item {
            implicitHeight: 40
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.row.label + ": "
                    color: view.row.active ? UiCore.theme.text : UiCore.theme.subText
                }
                TextField {
                    objectName: "numberField"
                    width: 95
                    text: view.row.text
                    placeholderText: view.row.hint
                    enabled: view.row.active
                    onTextEdited: if (!view.row.edit(text)) text = view.row.text
                }
                Button {
                    objectName: "apply"
                    text: UiCore.tr("Apply")
                    enabled: view.row.applyActive
                    onClicked: view.row.apply()
                }
            }
        }
    }
    Component {
        id: textRow
        Item {
            implicitHeight: 30
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                PlainText { text: view.row.label; color: UiCore.theme.text }
                PlainText {
                    objectName: "pathText"
                    text: view.row.text
                    color: view.row.link ? UiCore.theme.accent : UiCore.theme.text
                    font.underline: view.row.link
                    TapHandler { enabled: view.row.link; onTapped: view.row.open() }
                }
            }
        }
    }
    Component {
        id: productRadio
        VqkCheckRow {
            label: view.row.label
            selected: view.row.selected
            hasAction: view.row.active
            onTapped: view.row.pick()
        }
    }
    Component {
        id: productButton
        VqkButtonRow {
            label: view.row.label
            tip: view.row.tip
            hasPress: view.row.active
            tint: view.row.danger ? view.dangerFill : "transparent"
            onPressed: view.row.press()
        }
    }
    Component {
        id: productCombo
        VqkRow {
            leading: ComboBoxView { box: view.row.box }
        }
    }
    Component {
        id: productNumber
        VqkRow {
            enabled: view.row.active
            leading: VqkLabel { text: view.row.label }
            trailing: Row {
                spacing: 8
                TextField {
                    objectName: "numberField"
                    width: 95
                    text: view.row.text
                    placeholderText: view.row.hint
                    enabled: view.row.active
                    onTextEdited: if (!view.row.edit(text)) text = view.row.text
                }
                VqkPushButton {
                    objectName: "apply"
                    text: UiCore.tr("Apply")
                    hasAction: view.row.applyActive
                    onTapped: view.row.apply()
                }
            }
        }
    }
    Component {
        id: productText
        VqkRow {
            hasAction: view.row.link
            onTapped: view.row.open()
            leading: VqkLabel { text: view.row.label }
            trailing: PlainText {
                objectName: "pathText"
                text: view.row.text
                color: view.row.link ? VqkStyle.accent : VqkStyle.secondary
                font.pixelSize: 13
                elide: Text.ElideMiddle
                width: Math.min(implicitWidth, 320)
            }
        }
    }
    // A row with a view of its own over its control (the row's `view`).
    Component {
        id: controlRow
        Loader {
            Component.onCompleted: setSource(view.row.view, {"control": view.row.control, "product": view.product})
        }
    }
}
