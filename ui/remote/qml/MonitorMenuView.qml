// The monitor menu (toolbar place 4): the monitor buttons in a row on the toolbar, or one
// button whose icon is a miniature of the peer's display layout that opens them in a popup
// with the individual-windows check. Turned a quarter along a vertical toolbar. Rules in
// MonitorMenu (C++).
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: root
    property QtObject model
    readonly property QtObject look: model ? model.look : null
    readonly property bool shown: model !== null && model.shown
    readonly property bool multi: model !== null && model.multi
    readonly property bool turned: model !== null && model.rotation % 180 !== 0
    visible: shown
    implicitWidth: !shown ? 0 : (turned ? content.height : content.width)
    implicitHeight: !shown ? 0 : (turned ? content.width : content.height)

    readonly property color blue: "#2C8CFF"
    readonly property color hoverBlue: "#0071FF"
    readonly property color inactive: look ? look.inactive : "#808080"
    readonly property color hoverInactive: look ? look.hoverInactive : "#999999"

    // The peer's displays, 32 high, the current one filled with `fill`.
    component Miniature: Item {
        id: mini
        property Item view
        property color fill
        width: view && view.model ? view.model.miniatureWidth : 0
        height: view && view.model ? view.model.miniatureHeight : 0
        Repeater {
            model: mini.view && mini.view.model ? mini.view.model.miniature : []
            delegate: Rectangle {
                required property var modelData
                x: modelData.x
                y: modelData.y
                width: modelData.width
                height: modelData.height
                color: modelData.current ? mini.fill : "white"
                border.width: 1
                border.color: "#9E9E9E"
                Text {
                    anchors.centerIn: parent
                    text: parent.modelData.text
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: Math.max(1, parent.modelData.fontSize)
                    color: parent.modelData.current ? "white" : mini.view.inactive
                }
            }
        }
    }

    // One display's button, or the all-monitors one.
    component MonitorButton: Item {
        id: button
        required property var modelData
        property Item view
        property bool inSubmenu: false
        signal chosen(int index)
        readonly property bool all: modelData.all
        readonly property bool current: modelData.current
        objectName: "monitorButton" + modelData.index
        implicitWidth: (all ? allIcon.width : 32) + 4
        implicitHeight: 44
        Rectangle {
            x: 2
            y: 6
            width: parent.width - 4
            height: 32
            radius: 8
            color: button.current ? (hover.hovered ? button.view.hoverBlue : button.view.blue)
                                  : (hover.hovered ? button.view.hoverInactive : button.view.inactive)
            Image {
                visible: !button.all
                anchors.fill: parent
                anchors.margins: 4
                sourceSize: Qt.size(40, 40)
                source: "image://toolbar/screen?color=" + encodeURIComponent("#FFFFFF")
                Text {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: -2
                    text: button.modelData.text
                    textFormat: Text.PlainText
                    font.pointSize: 12
                    font.bold: true
                    color: button.current ? button.view.blue : button.view.inactive
                }
            }
            Miniature {
                id: allIcon
                visible: button.all
                anchors.centerIn: parent
                view: button.view
                fill: button.view.blue
            }
            HoverHandler { id: hover }
            TapHandler {
                onTapped: button.chosen(button.modelData.index)
            }
            ToolTip.visible: hover.hovered && button.modelData.tooltip.length > 0
            ToolTip.delay: UiCore.theme.toolTipDelay
            ToolTip.text: button.modelData.tooltip
        }
    }

    Item {
        id: content
        anchors.centerIn: parent
        width: root.multi ? row.implicitWidth : submenuButton.width
        height: 44
        rotation: root.model ? root.model.rotation : 0
        Row {
            id: row
            objectName: "monitorRow"
            visible: root.multi
            Repeater {
                model: root.multi && root.model ? root.model.buttons : []
                delegate: MonitorButton {
                    view: root
                    onChosen: (index) => root.model.choose(index, false)
                }
            }
        }
        Item {
            id: submenuButton
            objectName: "monitorSubmenuButton"
            visible: !root.multi
            width: icon.width + 8
            height: 44
            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 6
                anchors.bottomMargin: 6
                radius: 8
                color: subHover.hovered ? root.hoverInactive : root.inactive
            }
            Miniature {
                id: icon
                anchors.centerIn: parent
                view: root
                fill: Qt.rgba(0, 0, 0, 0.38)
            }
            HoverHandler { id: subHover }
            TapHandler { onTapped: popup.opened ? popup.close() : popup.open() }
            ToolTip.visible: subHover.hovered && !popup.opened
            ToolTip.delay: UiCore.theme.toolTipDelay
            ToolTip.text: root.model ? root.model.submenuTooltip : ""
        }
    }

    Popup {
        id: popup
        objectName: "monitorSubmenu"
        y: root.height
        padding: 0
        leftPadding: 6
        rightPadding: 6
        background: Rectangle {
            color: root.look ? root.look.menuBarBg : "#F7F7F7"
            border.width: 1
            border.color: root.look ? root.look.border : "#CCCCCC"
            radius: 4
        }
        contentItem: Column {
            Row {
                Repeater {
                    model: popup.opened && root.model ? root.model.buttons : []
                    delegate: MonitorButton {
                        view: root
                        inSubmenu: true
                        onChosen: (index) => {
                            popup.close()
                            root.model.choose(index, true)
                        }
                    }
                }
            }
            Rectangle {
                visible: root.model !== null && root.model.supportsIndividualWindows
                width: parent.width
                height: 1
                color: root.look ? root.look.divider : "#DDDDDD"
            }
            CheckBox {
                objectName: "individualWindows"
                visible: root.model !== null && root.model.supportsIndividualWindows
                text: root.model ? root.model.individualWindowsLabel : ""
                checked: root.model !== null && root.model.individualWindows
                onToggled: root.model.setIndividualWindows(checked)
            }
        }
    }
}
