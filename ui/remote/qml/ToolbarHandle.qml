// The toolbar's handle: the drag grip, the slot of the minimised monitor switch (while
// collapsed), the full-screen and the collapse buttons; a row along the top and bottom
// edges, a column along the sides. Product look: glass, radius 10, 24 thick; classic: the
// menu-bar colour with a border, its two corners away from the edge rounded, 20 thick.
// `interactive` false: the dragged copy, which only shows.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: handle
    objectName: "toolbarHandle"
    property QtObject toolbar
    property bool interactive: true
    // The grip, for the view's drag.
    readonly property Item grip: gripBox
    readonly property QtObject look: toolbar ? toolbar.theme : null
    readonly property bool product: toolbar ? toolbar.product : false
    readonly property bool horizontal: toolbar ? toolbar.horizontal : true
    readonly property int edge: toolbar ? toolbar.edge : 0
    readonly property real thick: product ? 24 : 20
    readonly property color iconColour: product ? look.iconColor(false) : (look && look.dark ? "#FFFFFF" : "#424242")
    readonly property real pad: product ? 4 : 0
    implicitWidth: frame.width + (product ? 8 : 0)
    implicitHeight: frame.height + (product ? 8 : 0)

    component HandleButton: Item {
        id: hb
        property string icon
        property real size: 20
        property string tooltip
        signal activated()
        width: handle.horizontal ? Math.max(size, handle.thick) : handle.thick
        height: handle.horizontal ? handle.thick : Math.max(size, handle.thick)
        Rectangle {
            anchors.fill: parent
            radius: 3
            color: hbHover.hovered && handle.interactive ? Qt.rgba(0x2C / 255, 0x8C / 255, 1, 0.15) : "transparent"
        }
        Image {
            anchors.centerIn: parent
            width: hb.size
            height: hb.size
            sourceSize: Qt.size(hb.size * 2, hb.size * 2)
            source: "image://toolbar/" + hb.icon + "?color=" + encodeURIComponent(handle.iconColour.toString())
        }
        HoverHandler { id: hbHover; enabled: handle.interactive }
        TapHandler { enabled: handle.interactive; onTapped: hb.activated() }
        ToolTip.visible: handle.interactive && hb.tooltip.length > 0 && hbHover.hovered
        ToolTip.delay: UiCore.theme.toolTipDelay
        ToolTip.text: hb.tooltip
    }

    Item {
        id: frame
        x: handle.product ? 4 : 0
        y: handle.product ? 4 : 0
        width: strip.implicitWidth + (handle.horizontal ? 2 * handle.pad : 0)
        height: strip.implicitHeight + (handle.horizontal ? 0 : 2 * handle.pad)
        Loader {
            anchors.fill: parent
            sourceComponent: handle.product ? glassBack : classicBack
        }
        Component {
            id: glassBack
            ToolbarGlass { radius: 10; look: handle.look }
        }
        Component {
            id: classicBack
            Rectangle {
                color: handle.look ? handle.look.menuBarBg : "#F7F7F7"
                border.width: 1
                border.color: handle.look ? handle.look.border : "#CCCCCC"
                // The two corners away from the docking edge are rounded.
                radius: 5
                Rectangle {
                    // Squares the two corners at the docking edge.
                    color: parent.color
                    readonly property bool h: handle.horizontal
                    width: h ? parent.width - 2 : 6
                    height: h ? 6 : parent.height - 2
                    x: h ? 1 : (handle.edge === 1 ? parent.width - 7 : 1)
                    y: h ? (handle.edge === 0 ? 1 : parent.height - 7) : 1
                }
            }
        }
        Grid {
            id: strip
            x: handle.horizontal ? handle.pad : 0
            y: handle.horizontal ? 0 : handle.pad
            columns: handle.horizontal ? 8 : 1
            Item {
                id: gripBox
                objectName: "toolbarGrip"
                readonly property real size: handle.product ? 15 : 20
                width: handle.horizontal ? Math.max(size, handle.thick) : handle.thick
                height: handle.horizontal ? handle.thick : Math.max(size, handle.thick)
                Image {
                    anchors.centerIn: parent
                    width: gripBox.size
                    height: gripBox.size
                    sourceSize: Qt.size(gripBox.size * 2, gripBox.size * 2)
                    source: "image://toolbar/" + (handle.product ? "grip_lines" : handle.horizontal ? "drag_indicator" : "drag_handle")
                            + "?color=" + encodeURIComponent(handle.iconColour.toString())
                }
            }
            // The minimised monitor switch: the display switcher in blue with the current
            // display's number, while collapsed and the monitor switch allows it.
            Item {
                id: minSwitch
                objectName: "toolbarMinimizedMonitorSlot"
                readonly property QtObject cycle: handle.toolbar ? handle.toolbar.slot(2) : null
                visible: handle.toolbar !== null && handle.toolbar.collapsed && cycle !== null && cycle.minimizedShown
                width: visible ? (handle.horizontal ? Math.max(20, handle.thick) : handle.thick) : 0
                height: visible ? (handle.horizontal ? handle.thick : Math.max(20, handle.thick)) : 0
                Rectangle {
                    anchors.fill: parent
                    radius: 3
                    color: minHover.hovered && handle.interactive ? Qt.rgba(0x2C / 255, 0x8C / 255, 1, 0.15) : "transparent"
                }
                Image {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    sourceSize: Qt.size(40, 40)
                    source: "image://toolbar/display_switcher?color=" + encodeURIComponent("#2C8CFF")
                }
                Text {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: -2
                    text: minSwitch.cycle ? minSwitch.cycle.label : ""
                    textFormat: Text.PlainText
                    font.pointSize: 9
                    font.bold: true
                    color: "white"
                }
                HoverHandler { id: minHover; enabled: handle.interactive }
                TapHandler { enabled: handle.interactive; onTapped: minSwitch.cycle.next() }
                ToolTip.visible: handle.interactive && minHover.hovered && minSwitch.cycle !== null
                ToolTip.delay: UiCore.theme.toolTipDelay
                ToolTip.text: minSwitch.cycle ? minSwitch.cycle.tooltip : ""
            }
            HandleButton {
                objectName: "toolbarFullscreen"
                size: handle.product ? 15 : 20
                icon: handle.toolbar && handle.toolbar.fullscreen ? "fullscreen_exit" : "fullscreen"
                tooltip: handle.toolbar ? handle.toolbar.fullscreenTooltip : ""
                onActivated: handle.toolbar.toggleFullscreen()
            }
            HandleButton {
                objectName: "toolbarCollapse"
                size: 20
                icon: handle.toolbar ? handle.toolbar.collapseIcon : ""
                tooltip: handle.toolbar ? handle.toolbar.collapseTooltip : ""
                onActivated: handle.toolbar.switchCollapse()
            }
        }
    }
}
