// One pane of the file-transfer page (FileManagerView): the header with the side's tile
// and title, the navigation and action bars, the column header (Name, Modified, Size: a click sorts, the dividers resize)
// and the rows, 30 high, striped, filled when selected and outlined while their menu is
// open. Every name, time and size is drawn as plain text. The state is the pane's.
import QtQuick
import QtQuick.Shapes
import QtQuick.Controls
import Quillon.Core
import Quillon.Remote

VqkPaneCard {
    id: card
    property QtObject pane
    // The window's width, which the column widths follow.
    property real windowWidth: Window.width
    onWindowWidthChanged: if (pane) pane.layoutWidth(windowWidth)
    Component.onCompleted: if (pane) pane.layoutWidth(windowWidth)

    Column {
        anchors.fill: parent
        VqkPaneHeader {
            objectName: "paneHeader"
            width: parent.width
            title: card.pane ? card.pane.title : ""
            Rectangle {
                objectName: "platformTile"
                width: 22
                height: 22
                radius: 6
                color: VqkStyle.accent
                PlatformImage {
                    objectName: "platformIcon"
                    visible: card.pane && card.pane.platform.length > 0
                    anchors.centerIn: parent
                    platform: card.pane ? card.pane.platform : ""
                    size: 14
                    color: "white"
                }
                // A white ring turning on the tile (the styles' busy indicator draws
                // nothing at this size).
                Item {
                    objectName: "platformSpinner"
                    visible: !card.pane || card.pane.platform.length === 0
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    Shape {
                        anchors.fill: parent
                        ShapePath {
                            strokeColor: "white"
                            strokeWidth: 2
                            fillColor: "transparent"
                            capStyle: ShapePath.RoundCap
                            PathAngleArc { centerX: 7; centerY: 7; radiusX: 5.5; radiusY: 5.5; startAngle: 0; sweepAngle: 270 }
                        }
                    }
                    RotationAnimator on rotation {
                        running: parent.visible
                        from: 0
                        to: 360
                        duration: 900
                        loops: Animation.Infinite
                    }
                }
            }
        }
        PaneLocationBar { width: parent.width; pane: card.pane }
        PaneActionBar { width: parent.width; pane: card.pane }
        VqkHairline { width: parent.width }

        Item {
            id: headerRow
            objectName: "columnHeader"
            width: parent.width
            height: 28
            Repeater {
                model: card.pane ? card.pane.headers : []
                Item {
                    id: cell
                    objectName: "header:" + index
                    readonly property real cellX: 8 + (index === 0 ? 0 : index === 1 ? card.pane.nameWidth : card.pane.nameWidth + card.pane.modifiedWidth)
                    x: cellX
                    width: index === 0 ? card.pane.nameWidth : index === 1 ? card.pane.modifiedWidth : Math.max(0, headerRow.width - cellX - 8)
                    height: headerRow.height
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 6
                        spacing: 3
                        PlainText {
                            text: modelData
                            width: Math.min(implicitWidth, cell.width - 24)
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: VqkStyle.secondary
                        }
                        VqkGlyph {
                            objectName: "sortChevron"
                            visible: card.pane.sortColumn === index
                            anchors.verticalCenter: parent.verticalCenter
                            name: "expand-more"
                            size: 10
                            tint: VqkStyle.secondary
                            rotation: card.pane.sortAscending ? 180 : 0
                        }
                    }
                    MouseArea { anchors.fill: parent; onClicked: card.pane.headerClicked(index) }
                }
            }
            Repeater {
                model: 2
                DraggableDivider {
                    objectName: "divider:" + index
                    x: 8 + card.pane.nameWidth + (index === 1 ? card.pane.modifiedWidth : 0) - 1
                    width: 2
                    height: headerRow.height
                    color: VqkStyle.separator
                    onPointerMoved: (dx) => card.pane.dragDivider(index, dx)
                }
            }
        }
        VqkHairline { width: parent.width }

        ListView {
            id: list
            objectName: "entryList"
            width: parent.width
            height: parent.height - y
            clip: true
            focus: true
            boundsBehavior: Flickable.StopAtBounds
            model: card.pane ? card.pane.entries : null
            ScrollBar.vertical: ScrollBar { }
            HoverHandler { onHoveredChanged: if (hovered) list.forceActiveFocus() }
            Keys.onPressed: (event) => {
                if (event.text.length !== 1 || event.text < " " || (event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) return;
                const to = card.pane.typeAhead(event.text, Math.max(0, list.contentHeight - list.height));
                if (to >= 0) list.contentY = list.originY + to;
                event.accepted = true;
            }
            delegate: Rectangle {
                id: row
                objectName: "row:" + model.fullName
                required property var model
                required property int index
                width: list.width
                height: 30
                color: model.stripe ? Vqk.ftStripe : "transparent"
                VqkFileRowFrame {
                    anchors.fill: parent
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                    selected: row.model.selected
                    highlighted: row.model.outlined
                    Item {
                        objectName: "nameCell"
                        x: 4
                        width: card.pane.nameWidth
                        height: parent.height
                        HoverHandler { id: nameHover }
                        ToolTip.text: row.model.fullName
                        ToolTip.delay: 500
                        ToolTip.visible: nameHover.hovered
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            spacing: 4
                            VqkEntryIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                isDrive: row.model.isDrive
                                isFile: row.model.isFile
                                name: row.model.fullName
                                selected: row.model.selected
                            }
                            PlainText {
                                objectName: "nameText"
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 26
                                text: row.model.name
                                wrapMode: Text.NoWrap
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                color: row.model.selected ? "white" : VqkStyle.label
                            }
                        }
                    }
                    Repeater {
                        model: [row.model.modified, row.model.size]
                        PlainText {
                            objectName: index === 0 ? "modifiedCell" : "sizeCell"
                            x: 4 + card.pane.nameWidth + (index === 1 ? card.pane.modifiedWidth : 0) + 6
                            width: index === 0 ? card.pane.modifiedWidth - 6 : Math.max(0, row.width - x - 14)
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData
                            wrapMode: Text.NoWrap
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: row.model.selected ? Vqk.ftSelectedMeta : VqkStyle.secondary
                            HoverHandler { id: metaHover }
                            ToolTip.text: modelData
                            ToolTip.delay: 500
                            ToolTip.visible: metaHover.hovered && modelData.trim().length > 0
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    property point secondaryAt
                    onPressed: (mouse) => {
                        if (mouse.button === Qt.RightButton) secondaryAt = mapToItem(null, mouse.x, mouse.y);
                    }
                    onClicked: (mouse) => {
                        if (mouse.button === Qt.LeftButton) card.pane.rowClicked(row.index, mouse.modifiers);
                        else card.pane.openRowMenu(row.index, row, secondaryAt);
                    }
                }
            }
        }
    }
}
