// A card of the automation pages: a glyph tile, the title and subtitle, a trailing control,
// and its children below.
import QtQuick
import Quillon.Core

Rectangle {
    id: section
    property string icon
    property string title
    property string subtitle
    property alias trailing: trailingSlot.data
    default property alias content: body.data
    readonly property bool dark: UiCore.theme.dark
    readonly property color secondary: dark ? "#FF9B9DA7" : "#FF737780"
    implicitHeight: column.implicitHeight + 44
    radius: 22
    color: dark ? "#FF26272C" : "white"
    border.width: 0.5
    border.color: dark ? "#FF3C3E44" : "#FFE5E7EB"
    // The soft shadow, 5 px down.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 5
        anchors.bottomMargin: -5
        radius: parent.radius
        color: Qt.rgba(0, 0, 0, section.dark ? 0.08 : 0.025)
    }
    Column {
        id: column
        x: 22
        y: 22
        width: section.width - 44
        spacing: body.children.length > 0 ? 20 : 0
        Item {
            width: parent.width
            height: Math.max(30, heading.implicitHeight, trailingSlot.childrenRect.height)
            Rectangle {
                id: tile
                width: 30
                height: 30
                radius: 9
                color: Qt.rgba(0, 0.478, 1, section.dark ? 0.18 : 0.08)
                VqkMcpGlyph { anchors.centerIn: parent; name: section.icon; size: 16; color: "#FF007AFF" }
            }
            Column {
                id: heading
                anchors.left: tile.right
                anchors.leftMargin: 12
                anchors.right: trailingSlot.left
                anchors.rightMargin: 12
                spacing: 5
                PlainText {
                    width: parent.width
                    text: section.title
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.2
                }
                Text {
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    width: parent.width
                    visible: section.subtitle.length > 0
                    text: section.subtitle
                    font.pointSize: 12.5 * 0.75
                    lineHeight: 1.5
                    color: section.secondary
                }
            }
            Item {
                id: trailingSlot
                anchors.right: parent.right
                width: childrenRect.width
                height: childrenRect.height
            }
        }
        Column {
            id: body
            width: parent.width
            spacing: 12
        }
    }
}
