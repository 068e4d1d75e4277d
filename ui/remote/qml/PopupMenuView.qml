// An open popup menu over its window: a Menu that shows and goes at once, placed by its
// route, its card as wide as the widest item (within the route's limits and the window),
// the items in a scrolling column. A press outside closes it with no value; the keys go to
// the route (Up and Down move the current row, Return, Enter and Space use it, Escape closes).
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: host
    property var route
    readonly property var body: route ? route.body : null
    readonly property bool product: UiCore.theme.product
    readonly property bool rightToLeft: Qt.application.layoutDirection === Qt.RightToLeft
    anchors.fill: parent
    z: 1000

    Menu {
        id: menu
        objectName: "popupMenu"
        parent: host
        modal: true
        focus: true
        dim: false
        margins: -1
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        enter: Transition { }
        exit: Transition { }
        leftPadding: host.route ? host.route.padLeft : 0
        rightPadding: host.route ? host.route.padRight : 0
        topPadding: host.route ? host.route.padTop : 8
        bottomPadding: host.route ? host.route.padBottom : 8
        readonly property real wantWidth: {
            let w = (host.body ? host.body.widest : 0) + leftPadding + rightPadding;
            if (host.route) {
                w = Math.max(w, host.route.minWidth);
                if (host.route.maxWidth >= 0) w = Math.min(w, host.route.maxWidth);
            }
            return Math.min(Math.ceil(w), host.width);
        }
        readonly property real wantHeight: Math.min(Math.ceil((host.body ? host.body.totalHeight : 0) + topPadding
                                                              + bottomPadding), host.height)
        width: wantWidth
        height: wantHeight
        readonly property point at: host.route ? host.route.place(Qt.size(host.width, host.height),
                                                                   Qt.size(width, height), host.rightToLeft)
                                               : Qt.point(0, 0)
        x: at.x
        y: at.y
        onClosed: if (host.route && host.route.open) host.route.dismiss()
        background: Item {
            // The raised card: a soft shadow as deep as the elevation, then the surface (the
            // classic one with the dialogs' outline, so that it stands off a page of its colour).
            readonly property real depth: host.route ? host.route.elevation : 8
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    anchors.fill: parent
                    anchors.margins: -index
                    anchors.topMargin: -index + parent.depth / 6
                    anchors.bottomMargin: -index - parent.depth / 6
                    radius: card.radius + index
                    color: Qt.rgba(0, 0, 0, (host.product ? 0.05 : 0.07) / (index + 1))
                }
            }
            Rectangle {
                id: card
                anchors.fill: parent
                radius: host.route ? host.route.radius : 4
                color: host.route && host.route.hasColor ? host.route.color
                       : host.product ? VqkStyle.menuBg : UiCore.theme.dialogBackground
                border.width: host.route && host.route.hasBorder ? host.route.borderWidth : 1
                border.color: host.route && host.route.hasBorder ? host.route.borderColor
                              : host.product ? VqkStyle.menuBorder : UiCore.theme.dialogBorder
            }
        }
        contentItem: ListView {
            id: list
            objectName: "popupMenuList"
            focus: true
            Keys.onPressed: (event) => { event.accepted = host.route !== null && host.route.key(event.key) }
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Every row is laid out at once, also those out of sight in a scrolling menu, so
            // that the card is as wide as its widest row from the start (menus are short).
            cacheBuffer: 100000
            interactive: contentHeight > height
            implicitWidth: host.body ? host.body.widest : 0
            implicitHeight: contentHeight
            model: host.body ? host.body.entries : []
            // Where the pointer is over the items, for the menus that follow it.
            HoverHandler {
                onPointChanged: if (hovered && host.route) host.route.hover(point.scenePosition)
            }
            delegate: Loader {
                id: slot
                required property var modelData
                required property int index
                width: ListView.view.width
                sourceComponent: modelData.kind === "divider" ? dividerRow
                                 : modelData.kind === "vqkDivider" ? vqkDividerRow
                                 : modelData.kind === "customScale" ? customScaleRow
                                 : modelData.kind === "edgeThickness" ? edgeThicknessRow
                                 : modelData.kind === "customResolution" ? customResolutionRow
                                 : modelData.kind === "virtualDisplayCounter" ? virtualDisplayCounterRow
                                 : modelData.kind === "displayPanel" ? displayPanelRow
                                 : modelData.kind === "vqkRow" ? vqkRow : itemRow
                onLoaded: {
                    item.entry = modelData;
                    item.current = Qt.binding(() => host.body !== null && host.body.currentIndex === slot.index);
                }
                // The row under the pointer becomes the current one.
                Connections {
                    target: slot.item
                    ignoreUnknownSignals: true
                    function onHoveredChanged() {
                        if (slot.item.hovered && host.body) host.body.setCurrentIndex(slot.index)
                    }
                }
                // Each item's size, stored after every layout of it.
                function report() {
                    if (item && host && host.body)
                        host.body.setItemSize(index, item.implicitWidth, item.implicitHeight)
                }
                onImplicitWidthChanged: report()
                onImplicitHeightChanged: report()
                Component.onCompleted: report()
            }
        }
    }
    // Called once the view lies in its window.
    function openMenu() { menu.open() }

    Component {
        id: dividerRow
        Item {
            property var entry
            property bool current
            objectName: "menuDivider"
            implicitWidth: 0
            implicitHeight: entry ? entry.height : 16
            Rectangle {
                width: parent.width
                height: 1
                anchors.verticalCenter: parent.verticalCenter
                color: UiCore.theme.dialogBorder
            }
        }
    }
    Component {
        id: vqkDividerRow
        VqkMenuDivider { property var entry; property bool current }
    }
    Component {
        id: vqkRow
        VqkMenuRow { }
    }
    Component {
        id: edgeThicknessRow
        Item {
            property var entry
            property bool current
            implicitWidth: 260
            implicitHeight: 36
            EdgeThicknessSlider { x: 12; width: parent.width - 24; anchors.verticalCenter: parent.verticalCenter; control: entry ? entry.control : null }
        }
    }
    Component {
        id: customScaleRow
        CustomScaleRow { property var entry; property bool current; controls: entry ? entry.controls : null; width: 260 }
    }
    Component {
        id: customResolutionRow
        CustomResolutionRow { }
    }
    Component {
        id: virtualDisplayCounterRow
        VirtualDisplayCounterRow { }
    }
    Component {
        id: displayPanelRow
        // The product look's display panel, with the session's custom-scale row under the
        // scale tiles and its resolutions section.
        Item {
            id: panelRow
            property var entry
            property bool current
            implicitWidth: panelView.item ? panelView.item.implicitWidth : 0
            implicitHeight: panelView.item ? panelView.item.implicitHeight : 0
            Loader {
                id: panelView
                active: panelRow.entry !== null && panelRow.entry !== undefined
                sourceComponent: DisplayPanelView {
                    panel: panelRow.entry.panel
                    customScaleDelegate: Component {
                        CustomScaleRow { controls: panelRow.entry ? panelRow.entry.customScale : null; accent: "#FF007AFF" }
                    }
                    resolutionsDelegate: panelRow.entry.resolutions ? resolutionsSection : null
                }
            }
            Component {
                id: resolutionsSection
                ResolutionsSectionView { section: panelRow.entry.resolutions }
            }
        }
    }
    Component {
        id: itemRow
        PopupMenuItemView { }
    }
}
