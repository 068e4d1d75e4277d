// The custom resolution's radio row: the check, the label, the width field, " x ", the
// height field (digits only, at most 4, 42 wide, borderless). A click on the row outside the
// fields chooses it; the fields write into the resolutions menu as they are typed.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: row
    property var entry
    // The row the keyboard acts on.
    property bool current
    readonly property bool hovered: area.containsMouse
    readonly property var menu: entry ? entry.menu : null
    readonly property bool enabledNow: entry !== null && entry.enabled
    property color textColor: UiCore.theme.text
    objectName: "customResolutionRow"
    implicitWidth: 16 + 20 + content.implicitWidth + 16
    implicitHeight: 36
    opacity: enabledNow ? 1 : 0.4
    Rectangle {
        anchors.fill: parent
        radius: UiCore.theme.product ? 8 : 0
        color: (area.containsMouse || row.current) && row.enabledNow
               ? Qt.rgba(row.textColor.r, row.textColor.g, row.textColor.b, 0.08) : "transparent"
    }
    MouseArea {
        id: area
        objectName: "customResolutionArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: if (row.entry) row.entry.choose()
    }
    VqkMenuIcon {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        visible: row.entry !== null && row.entry.checked
        name: "check"
        size: 15
        tint: "#FF007AFF"
    }
    component Side: TextField {
        width: 42
        height: 26
        leftPadding: 2
        rightPadding: 2
        topPadding: 0
        bottomPadding: 0
        horizontalAlignment: TextInput.AlignHCenter
        verticalAlignment: TextInput.AlignVCenter
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,4}/ }
        maximumLength: 4
        selectByMouse: true
        enabled: row.enabledNow
        color: row.textColor
        font.pixelSize: 13
        background: Rectangle {
            radius: 4
            color: Qt.rgba(row.textColor.r, row.textColor.g, row.textColor.b, parent.activeFocus ? 0.12 : 0.06)
        }
    }
    Row {
        id: content
        x: 16 + 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: (row.entry ? row.entry.label : "") + " "
            font.pixelSize: 14
            color: row.textColor
        }
        Side {
            objectName: "customWidth"
            text: row.menu ? row.menu.customWidth : ""
            onTextEdited: if (row.menu) row.menu.customWidth = text
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: " x "
            font.pixelSize: 14
            color: row.textColor
        }
        Side {
            objectName: "customHeight"
            text: row.menu ? row.menu.customHeight : ""
            onTextEdited: if (row.menu) row.menu.customHeight = text
        }
    }
}
