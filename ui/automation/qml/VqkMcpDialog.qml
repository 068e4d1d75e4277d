// The frame of the automation pages' dialogs: a glyph tile, the title and a close button,
// the content in a scroll view and an optional action under it.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quillon.Core

Rectangle {
    id: frame
    property string icon
    property string title
    default property alias content: body.data
    property alias action: actionSlot.data
    signal closeRequested()
    readonly property bool dark: UiCore.theme.dark
    readonly property real maxHeight: (Window.height > 0 ? Window.height : 600) * 0.8 - 64
    width: Math.min(460, (Window.width > 0 ? Window.width : 520) - 48)
    height: Math.min(maxHeight, header.height + 20 + body.childrenRect.height + (actionSlot.children.length > 0 ? 20 + actionSlot.childrenRect.height : 0) + 48)
    radius: 28
    color: dark ? Qt.rgba(0x27 / 255, 0x29 / 255, 0x2F / 255, 0.94) : Qt.rgba(0xF8 / 255, 0xF9 / 255, 0xFC / 255, 0.94)
    border.width: 0.5
    border.color: Qt.rgba(1, 1, 1, dark ? 0.16 : 0.9)
    Item {
        id: header
        x: 24
        y: 24
        width: frame.width - 48
        height: 36
        Rectangle {
            id: tile
            width: 32
            height: 32
            radius: 10
            anchors.verticalCenter: parent.verticalCenter
            color: Qt.rgba(0, 0.478, 1, 0.12)
            VqkMcpGlyph { anchors.centerIn: parent; name: frame.icon; size: 18; color: "#FF007AFF" }
        }
        PlainText {
            anchors.left: tile.right
            anchors.leftMargin: 12
            anchors.right: close.left
            anchors.verticalCenter: parent.verticalCenter
            text: frame.title
            font.pixelSize: 20
            font.weight: Font.DemiBold
            font.letterSpacing: -0.4
        }
        Item {
            id: close
            objectName: "mcpDialogClose"
            width: 36
            height: 36
            anchors.right: parent.right
            VqkMcpGlyph { anchors.centerIn: parent; name: "close"; size: 25; color: frame.dark ? "#FF9B9DA7" : "#FF737780" }
            MouseArea { anchors.fill: parent; onClicked: frame.closeRequested() }
        }
    }
    Flickable {
        id: scroll
        x: 24
        anchors.top: header.bottom
        anchors.topMargin: 20
        width: frame.width - 48
        height: frame.height - header.height - 48 - 20 - (actionSlot.children.length > 0 ? 20 + actionSlot.childrenRect.height : 0)
        contentHeight: body.childrenRect.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Item {
            id: body
            width: scroll.width
        }
    }
    Item {
        id: actionSlot
        x: 24
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: frame.width - 48
        height: childrenRect.height
    }
}
