// A session page's toolbar over the picture: the drag preview at the bottom, the docked
// unit (the item strip and its handle, or the handle alone while collapsed) above it,
// flush with its edge at the toolbar's fraction, and the handle's copy under the pointer
// while the grip is dragged. Every rule is the toolbar's (RemoteToolbar in C++).
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: root
    objectName: "remoteToolbar"
    property QtObject toolbar
    // What the product look's glass blurs.
    property Item backdrop: null
    readonly property QtObject look: toolbar ? toolbar.theme : null
    readonly property bool product: toolbar ? toolbar.product : false
    readonly property int edge: toolbar ? toolbar.edge : 0
    readonly property bool horizontal: toolbar ? toolbar.horizontal : true
    readonly property bool stripFirst: edge === 0 || edge === 3
    // The drag, in this item's coordinates (the page's).
    readonly property point dragPoint: toolbar ? toolbar.dragPoint : Qt.point(0, 0)
    property point grabInHandle: Qt.point(0, 0)
    property point handleAtPress: Qt.point(0, 0)
    visible: toolbar !== null && toolbar.shown

    Rectangle {
        objectName: "toolbarPreview"
        readonly property color primary: root.look ? root.look.primary : "#2C8CFF"
        visible: root.toolbar !== null && root.toolbar.previewShown
        x: root.toolbar ? root.toolbar.previewRect.x : 0
        y: root.toolbar ? root.toolbar.previewRect.y : 0
        width: root.toolbar ? root.toolbar.previewRect.width : 0
        height: root.toolbar ? root.toolbar.previewRect.height : 0
        radius: 6
        color: Qt.rgba(primary.r, primary.g, primary.b, 0.10)
        border.width: 1.5
        border.color: Qt.rgba(primary.r, primary.g, primary.b, 0.55)
    }

    Component {
        id: stripComponent
        Item {
            id: strip
            objectName: "toolbarStrip"
            readonly property real longest: root.horizontal ? root.width : root.height
            readonly property real content: root.horizontal ? items.implicitWidth : items.implicitHeight
            implicitWidth: root.horizontal ? Math.min(items.implicitWidth, root.width) : items.implicitWidth
            implicitHeight: root.horizontal ? items.implicitHeight : Math.min(items.implicitHeight, root.height)
            Loader {
                anchors.fill: parent
                sourceComponent: root.product ? glassBack : classicBack
            }
            Component {
                id: glassBack
                ToolbarGlass { look: root.look; backdrop: root.backdrop }
            }
            Component {
                id: classicBack
                Rectangle {
                    color: root.look ? root.look.menuBarBg : "#F7F7F7"
                    radius: 4
                    border.width: 1
                    border.color: root.look ? root.look.border : "#CCCCCC"
                }
            }
            // A toolbar longer than the page scrolls along its axis.
            Flickable {
                anchors.fill: parent
                clip: true
                contentWidth: items.implicitWidth
                contentHeight: items.implicitHeight
                flickableDirection: root.horizontal ? Flickable.HorizontalFlick : Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                interactive: strip.content > strip.longest
                Grid {
                    id: items
                    columns: root.horizontal ? 64 : 1
                    horizontalItemAlignment: Grid.AlignHCenter
                    verticalItemAlignment: Grid.AlignVCenter
                    Item { width: root.horizontal ? 4 : 1; height: root.horizontal ? 1 : 4 }
                    ToolbarIconButton {
                        objectName: "toolbarPin"
                        look: root.look
                        readonly property bool pinned: root.toolbar && root.toolbar.pinned
                        icon: pinned ? "pinned" : "unpinned"
                        tooltip: root.toolbar ? root.toolbar.pinTooltip : ""
                        color: pinned ? root.look.activeBlue : root.look.inactive
                        hoverColor: pinned ? root.look.hoverBlue : root.look.hoverInactive
                        onPressed: root.toolbar.switchPin()
                    }
                    // Items 2 to 10, each over its model (RemoteToolbar.slot); an item not
                    // built is an empty place.
                    MonitorSwitchButton { objectName: "toolbarSlot2"; model: root.toolbar ? root.toolbar.slot(2) : null } // main monitor switch

                    ToolbarButtonView { objectName: "toolbarSlot3"; look: root.look; model: root.toolbar ? root.toolbar.slot(3) : null } // mobile actions

                    MonitorMenuView { objectName: "toolbarSlot4"; model: root.toolbar ? root.toolbar.slot(4) : null } // monitors

                    ToolbarButtonView { objectName: "toolbarSlot5"; look: root.look; model: root.toolbar ? root.toolbar.slot(5) : null } // control actions

                    ToolbarButtonView { objectName: "toolbarSlot6"; look: root.look; model: root.toolbar ? root.toolbar.slot(6) : null } // display

                    ToolbarButtonView { objectName: "toolbarSlot7"; look: root.look; model: root.toolbar ? root.toolbar.slot(7) : null } // keyboard

                    ToolbarButtonView { objectName: "toolbarSlot8"; look: root.look; model: root.toolbar ? root.toolbar.slot(8) : null } // chat

                    ToolbarButtonView { objectName: "toolbarSlot9"; look: root.look; model: root.toolbar ? root.toolbar.slot(9) : null } // voice call

                    ToolbarButtonView { objectName: "toolbarSlot10"; look: root.look; model: root.toolbar ? root.toolbar.slot(10) : null } // recording
                    ToolbarIconButton {
                        objectName: "toolbarClose"
                        look: root.look
                        icon: "close"
                        tooltip: root.toolbar ? root.toolbar.closeTooltip : ""
                        color: root.look.redAccent
                        hoverColor: root.look.red
                        onPressed: root.toolbar.closeSession()
                    }
                    Item { width: root.horizontal ? 4 : 1; height: root.horizontal ? 1 : 4 }
                }
            }
        }
    }

    Component {
        id: handleComponent
        ToolbarHandle {
            id: handle
            toolbar: root.toolbar
            // While dragged it keeps its place, not drawn; its copy follows the pointer.
            opacity: root.toolbar && root.toolbar.dragging ? 0 : 1
            DragHandler {
                id: drag
                objectName: "toolbarGripDrag"
                parent: handle.grip
                target: null
                yAxis.enabled: root.toolbar && root.toolbar.multiEdgeDock
                function page(p) { return root.mapFromItem(null, p.x, p.y) }
                onActiveChanged: {
                    if (active) {
                        const down = page(centroid.scenePressPosition)
                        root.grabInHandle = handle.mapFromItem(null, centroid.scenePressPosition.x, centroid.scenePressPosition.y)
                        root.handleAtPress = handle.mapToItem(root, 0, 0)
                        root.toolbar.pointerDown(down)
                        root.toolbar.dragStart()
                    } else {
                        root.toolbar.dragEnd()
                    }
                }
                onCentroidChanged: {
                    if (!active) return
                    root.toolbar.dragUpdate(page(centroid.scenePosition))
                }
            }
        }
    }

    Item {
        id: unit
        objectName: "remote_toolbar_root"
        readonly property point align: root.toolbar ? root.toolbar.alignment : Qt.point(0, -1)
        width: layout.implicitWidth
        height: layout.implicitHeight
        x: (root.width - width) * (align.x + 1) / 2
        y: (root.height - height) * (align.y + 1) / 2
        onWidthChanged: if (root.toolbar) root.toolbar.requestMeasure()
        onHeightChanged: if (root.toolbar) root.toolbar.requestMeasure()
        // A column along the top and bottom edges (the handle below a top strip, above a
        // bottom one), a row along the sides.
        Grid {
            id: layout
            columns: root.horizontal ? 1 : 2
            horizontalItemAlignment: Grid.AlignHCenter
            verticalItemAlignment: Grid.AlignVCenter
            // While collapsed the strip is hidden, and the grid leaves it out.
            readonly property bool collapsed: root.toolbar !== null && root.toolbar.collapsed
            Loader {
                visible: !(root.stripFirst && layout.collapsed)
                sourceComponent: root.stripFirst ? stripComponent : handleComponent
            }
            Loader {
                visible: !(!root.stripFirst && layout.collapsed)
                sourceComponent: root.stripFirst ? handleComponent : stripComponent
            }
        }
    }

    // The handle under the pointer while dragging; along the top edge only sideways in
    // single-edge mode.
    ToolbarHandle {
        objectName: "toolbarDragCopy"
        toolbar: root.toolbar
        interactive: false
        visible: root.toolbar !== null && root.toolbar.dragging
        x: root.dragPoint.x - root.grabInHandle.x
        y: root.toolbar && root.toolbar.multiEdgeDock ? root.dragPoint.y - root.grabInHandle.y : root.handleAtPress.y
    }
}
