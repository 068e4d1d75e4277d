// One tab of the strip: its icon and label (or the bar's label component over the tab's
// label model), the close button while hovered, and in the classic look the divider and
// the selected tab's background.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: item
    required property int index
    required property string key
    required property string label
    required property string toolTip
    required property bool selected
    required property bool hovered
    required property bool showClose
    required property bool showDivider
    required property string selectedIcon
    required property string unselectedIcon
    required property var labelModel
    property Component labelComponent
    readonly property bool ownLabel: labelComponent !== null && labelModel !== null
    readonly property bool hasIcon: selectedIcon.length > 0 && unselectedIcon.length > 0
    readonly property color iconTint: selected ? colours.selectedTabIconColor : colours.unselectedTabIconColor
    readonly property color labelColor: selected ? colours.selectedTextColor : colours.unselectedTextColor
    property var tab
    property var colours
    property bool product
    // The product pill's brightness: the theme's, unless the bar has its own colours.
    property bool darkBar: UiCore.theme.dark
    objectName: "tab:" + key
    width: row.width + (product ? 18 : 16)

    Rectangle {
        anchors.fill: parent
        visible: !item.product && item.selected
        color: item.colours.selectedTabBackgroundColor
    }
    Rectangle {
        visible: !item.product && item.selected && item.tab.hasSelectedBorder
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: item.tab.selectedBorderColor
    }
    Rectangle {
        // The product look's pill.
        visible: item.product
        x: 2; y: 4
        width: parent.width - 4
        height: parent.height - 8
        radius: 8
        color: item.selected ? (item.darkBar ? "#3A3A3C" : "white")
                             : item.hovered ? (item.darkBar ? "#14FFFFFF" : "#0F000000") : "transparent"
        Behavior on color { ColorAnimation { duration: 160 } }
    }
    // On the tab itself, so that the pointer over the close button still hovers the tab.
    HoverHandler {
        id: hover
        onHoveredChanged: item.tab.setHovered(item.index, hovered)
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        // A pan that starts on a tab does not move the window.
        preventStealing: true
        onClicked: (m) => { if (m.button === Qt.LeftButton) item.tab.tap(item.index) }
        onPressed: (m) => {
            if (m.buttons === Qt.RightButton)
                item.tab.secondaryPress(item.index, mapToItem(null, m.x, m.y))
        }
        ToolTip.visible: item.toolTip.length > 0 && hover.hovered
        ToolTip.text: item.toolTip
    }
    Row {
        id: row
        x: item.product ? 12 : 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        TabbarGlyph {
            visible: !item.ownLabel && item.hasIcon
            size: 18
            name: item.selected ? item.selectedIcon : item.unselectedIcon
            tint: item.iconTint
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: 5; height: 1; visible: !item.ownLabel && item.hasIcon }
        PlainText {
            objectName: "tabLabel"
            visible: !item.ownLabel
            text: item.label
            width: Math.min(implicitWidth, item.tab.maxLabelWidth)
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            horizontalAlignment: Text.AlignHCenter
            color: item.labelColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Loader {
            id: own
            active: item.ownLabel
            visible: active
            sourceComponent: item.labelComponent
            anchors.verticalCenter: parent.verticalCenter
            onLoaded: {
                own.item.model = Qt.binding(() => item.labelModel)
                own.item.icon = Qt.binding(() => item.hasIcon ? (item.selected ? item.selectedIcon : item.unselectedIcon) : "")
                own.item.iconTint = Qt.binding(() => item.iconTint)
                own.item.label = Qt.binding(() => item.label)
                own.item.labelColor = Qt.binding(() => item.labelColor)
                own.item.maxLabelWidth = Qt.binding(() => item.tab.maxLabelWidth)
            }
        }
        Item { width: 10; height: 1; visible: item.showClose }
        Rectangle {
            objectName: "tabClose"
            visible: item.showClose
            width: 18; height: 18; radius: 9
            anchors.verticalCenter: parent.verticalCenter
            color: closeMouse.containsMouse ? item.colours.closeHoverColor : "transparent"
            TabbarGlyph {
                anchors.centerIn: parent
                size: 14
                name: "close"
                tint: item.selected ? item.colours.selectedIconColor : item.colours.unselectedIconColor
            }
            MouseArea {
                id: closeMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: item.tab.close(item.index)
            }
        }
    }
    Rectangle {
        visible: !item.product && item.showDivider
        anchors.right: parent.right
        y: 10
        width: 1
        height: parent.height - 20
        color: item.colours.dividerColor
    }
}
