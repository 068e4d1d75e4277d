// The product permission board: a glass panel with its section title over the tiles,
// three to a row, 8 apart. A tile shows its permission on (filled circle in its colour,
// white icon) or off; a tap asks for the opposite, only while the board is editable.
import QtQuick
import QtQuick.Controls
import Quillon.Core

VqkLiquidGlass {
    id: grid
    required property var card
    property Item backdropItem
    radius: 22
    blurSigma: 24
    padding: 12
    backdrop: backdropItem
    implicitHeight: section.implicitHeight + 2 * padding
    readonly property real tileWidth: Math.floor((width - 2 * padding - 16) / 3)
    VqkCCSection {
        id: section
        title: grid.card.boardTitle
        Flow {
            width: grid.width - 2 * grid.padding
            spacing: 8
            Repeater {
                model: grid.card.perms
                delegate: Item {
                    id: tile
                    objectName: "permTile_" + modelData.name
                    required property var modelData
                    readonly property bool on: modelData.value
                    readonly property color tint: modelData.colour
                    width: grid.tileWidth
                    height: 78
                    activeFocusOnTab: false
                    opacity: grid.card.editable ? 1 : 0.55
                    scale: mouse.pressed && grid.card.editable ? 0.93 : 1
                    Behavior on scale { NumberAnimation { duration: 200 } }
                    Rectangle {
                        anchors.fill: parent
                        radius: 14
                        color: Vqk.dark ? Qt.rgba(1, 1, 1, mouse.containsMouse ? 0.12 : 0.07)
                                        : Qt.rgba(1, 1, 1, mouse.containsMouse ? 0.75 : 0.55)
                        Behavior on color { ColorAnimation { duration: 220 } }
                    }
                    Rectangle {
                        id: circle
                        width: 38; height: 38; radius: 19
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 10
                        color: tile.on ? tile.tint : (Vqk.dark ? Qt.rgba(1, 1, 1, 0.24) : Qt.rgba(0, 0, 0, 0.12))
                        Behavior on color { ColorAnimation { duration: 240 } }
                        Rectangle {
                            // The glow of a tile that is on.
                            visible: tile.on
                            anchors.centerIn: parent
                            width: 46; height: 46; radius: 23
                            color: "transparent"
                            border.width: 4
                            border.color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.25)
                        }
                        VqkIcon {
                            anchors.centerIn: parent
                            name: tile.modelData.icon
                            size: 18
                            tint: tile.on ? "white" : Qt.rgba(pal.label.r, pal.label.g, pal.label.b, 0.75)
                        }
                    }
                    PlainText {
                        anchors.top: circle.bottom
                        anchors.topMargin: 6
                        width: parent.width - 4
                        anchors.horizontalCenter: parent.horizontalCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: tile.modelData.label
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                        font.pixelSize: 11
                        color: Qt.rgba(pal.label.r, pal.label.g, pal.label.b, tile.on ? 0.9 : 0.55)
                    }
                    MouseArea {
                        id: mouse
                        anchors.fill: parent
                        hoverEnabled: true
                        enabled: grid.card.editable
                        cursorShape: grid.card.editable ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: grid.card.toggle(tile.modelData.name)
                    }
                    HoverHandler { id: hover }
                    ToolTip.visible: hover.hovered
                    ToolTip.delay: 400
                    ToolTip.text: modelData.tooltip
                }
            }
        }
    }
    VqkCmPalette { id: pal }
}
