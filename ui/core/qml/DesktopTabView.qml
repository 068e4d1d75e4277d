// A tabbed window's frame: the bar of tabs over the page of the selected tab. The model
// (DesktopTab) decides everything; this view reports taps, hovers, wheel turns and where
// each tab sits in the strip.
import QtQuick
import Quillon.Core

Item {
    id: frame
    property var tab
    // Held at the bar's right, after the drop-down.
    property Component tail
    // Held at the bar's left in place of the room left for the native window buttons.
    property Component lead
    // Draws a tab whose model gives it a label model, in place of its icon and label; it
    // gets model, icon, iconTint, label, labelColor and maxLabelWidth.
    property Component label
    // The bar's colours: the theme's, unless the window draws its bar in its own.
    property var colours: UiCore.theme.tabbar
    // Whether the bar is drawn dark (the product look's tab pills follow it).
    property bool darkBar: UiCore.theme.dark
    readonly property bool product: UiCore.product

    Item {
        id: bar
        objectName: "tabBar"
        visible: frame.tab.barVisible
        width: parent.width
        height: frame.tab.barHeight
        // Under the tabs and buttons: only the bar's empty part reaches it.
        Item {
            objectName: "emptyBar"
            anchors.fill: parent
            TapHandler {
                onTapped: frame.tab.emptyBarTap()
                onPressedChanged: if (pressed) pan.started = false
            }
            DragHandler {
                id: pan
                target: null
                // One window move a press: the window manager takes the pointer when the
                // move starts, which ends this drag; the release that reaches the bar
                // afterwards would drag again, and a move started with the button up
                // follows the pointer until the next click.
                property bool started: false
                onActiveChanged: {
                    if (!active) {
                        frame.tab.emptyBarPanEnd()
                    } else if (!started) {
                        started = true
                        frame.tab.emptyBarPanStart()
                    }
                }
            }
        }
        Item {
            id: nativeGap
            width: frame.lead ? leadHolder.width : 78
            height: parent.height
            Loader { id: leadHolder; sourceComponent: frame.lead; anchors.verticalCenter: parent.verticalCenter }
        }
        ListView {
            id: strip
            objectName: "tabStrip"
            x: nativeGap.width
            height: frame.tab.tabHeight
            width: Math.min(contentWidth, actions.x - 10 - x)
            orientation: ListView.Horizontal
            boundsBehavior: Flickable.DragAndOvershootBounds
            interactive: false
            clip: true
            visible: frame.tab.stripVisible
            model: frame.tab
            function report() {
                var lefts = [], widths = []
                for (var i = 0; i < count; ++i) {
                    var it = itemAtIndex(i)
                    lefts.push(it ? it.x : 0)
                    widths.push(it ? it.width : 0)
                }
                frame.tab.stripGeometry(lefts, widths, contentX - originX, width)
            }
            onContentXChanged: report()
            onWidthChanged: report()
            onCountChanged: Qt.callLater(report)
            onContentWidthChanged: Qt.callLater(report)
            NumberAnimation { id: scrollAnim; target: strip; property: "contentX"; duration: 200; easing.type: Easing.InOutQuad }
            Connections {
                target: frame.tab
                function onScrollTo(offset) {
                    scrollAnim.stop()
                    scrollAnim.to = Math.max(strip.originX, Math.min(offset + strip.originX, strip.originX + strip.contentWidth - strip.width))
                    scrollAnim.start()
                }
            }
            WheelHandler {
                onWheel: (e) => frame.tab.wheel(strip.contentX - strip.originX, -e.angleDelta.y / 8,
                                                 strip.contentWidth > strip.width)
            }
            delegate: DesktopTabItem {
                tab: frame.tab
                colours: frame.colours
                darkBar: frame.darkBar
                product: frame.product
                labelComponent: frame.label
                height: strip.height
            }
        }
        Row {
            id: actions
            objectName: "tabActions"
            anchors.right: parent.right
            height: parent.height
            Item { width: 10; height: 1 }
            ActionIcon {
                id: dropDown
                objectName: "tabDropDown"
                visible: frame.tab.dropDownVisible
                glyph: "dropdown"
                property point at
                onTapDown: (p) => at = p
                onTapped: {
                    dropMenu.at = frame.mapFromItem(null, at.x, at.y)
                    dropMenu.open()
                }
            }
            Loader { sourceComponent: frame.tail; anchors.verticalCenter: parent.verticalCenter }
        }
        Rectangle {
            visible: frame.tab.dividerUnder
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: frame.colours.dividerColor
        }
    }

    RightMenuView {
        parent: frame
        menu: frame.tab.rightMenu
    }

    TabDropDownMenu {
        id: dropMenu
        parent: frame
        tab: frame.tab
        colours: frame.colours
    }

    Rectangle {
        id: pages
        objectName: "tabPages"
        y: bar.visible ? bar.height : 0
        width: parent.width
        height: parent.height - y
        color: frame.tab.blackPages ? "black" : "transparent"
        // Each tab's page sits here, the selected one shown. Placed once and only shown or
        // hidden afterwards: a page moved to another parent loses its keyboard focus, and the
        // list is read again at every change of the tabs.
        function place() {
            var list = frame.tab.pages
            for (var i = 0; i < list.length; ++i) {
                var p = list[i]
                if (!p || p.parent === undefined)
                    continue
                if (p.parent !== pages) {
                    p.parent = pages
                    p.anchors.fill = pages
                }
                p.visible = i === frame.tab.selected
            }
        }
        Connections {
            target: frame.tab
            function onTabsChanged() { pages.place() }
        }
        Component.onCompleted: place()
    }
}
