// The main monitor switch (toolbar place 2): the display-switcher drawing in blue with the
// current display's number over it ("*" while all are shown); pressing steps to the next
// display. Rules in MonitorSwitch (C++).
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: root
    property QtObject model
    readonly property bool shown: model !== null && model.shown
    visible: shown
    implicitWidth: shown ? 36 : 0
    implicitHeight: shown ? 44 : 0
    Rectangle {
        objectName: "monitorSwitchBox"
        x: 2
        y: 6
        width: 32
        height: 32
        radius: 8
        color: hover.hovered ? "#0071FF" : "#2C8CFF"
        Image {
            anchors.fill: parent
            anchors.margins: 6
            sourceSize: Qt.size(40, 40)
            source: "image://toolbar/display_switcher?color=" + encodeURIComponent("#FFFFFF")
        }
        Text {
            objectName: "monitorSwitchLabel"
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -2
            text: root.model ? root.model.label : ""
            textFormat: Text.PlainText
            font.pointSize: 11
            font.bold: true
            color: "black"
        }
        HoverHandler { id: hover }
        TapHandler { onTapped: root.model.next() }
        ToolTip.visible: hover.hovered && root.model !== null
        ToolTip.delay: UiCore.theme.toolTipDelay
        ToolTip.text: root.model ? root.model.tooltip : ""
    }
}
