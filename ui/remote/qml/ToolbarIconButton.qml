// A toolbar button with an icon: 32 x 32 in its margins, a box of radius 8 whose colour is
// the product look's hover background (red-tinted for a danger button) or the classic
// colour and hover colour, and a tooltip. The icon: the asset `icon` (a drawing of
// image://toolbar/) in white; in the product look the product icon for the asset at 17,
// or, when it has none, the asset itself in the icon colour with 6 around it.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: button
    property QtObject look
    property string icon
    readonly property string productIcon: product ? look.productIcon("assets/" + icon + ".svg") : ""
    property string tooltip
    property color color: "transparent"
    property color hoverColor: "transparent"
    property real horizontalMargin: 2
    property real verticalMargin: 6
    readonly property bool product: look ? look.product : false
    readonly property bool danger: product && look && look.isDanger(button.color)
    readonly property bool hovering: hover.hovered
    signal pressed()
    implicitWidth: 32 + 2 * horizontalMargin
    implicitHeight: 32 + 2 * verticalMargin
    Rectangle {
        objectName: "buttonBox"
        x: button.horizontalMargin
        y: button.verticalMargin
        width: 32
        height: 32
        radius: 8
        color: button.product ? button.look.buttonBg(button.danger, button.hovering)
                              : (button.hovering ? button.hoverColor : button.color)
        VqkMenuIcon {
            anchors.centerIn: parent
            visible: button.productIcon.length > 0
            name: button.productIcon
            tint: button.product ? button.look.iconColor(button.danger) : "white"
            size: 17
        }
        Image {
            anchors.fill: parent
            anchors.margins: 6
            visible: button.productIcon.length === 0
            sourceSize: Qt.size(40, 40)
            source: "image://toolbar/" + button.icon + "?color="
                    + encodeURIComponent((button.product ? button.look.iconColor(button.danger) : "#FFFFFF").toString())
        }
        HoverHandler { id: hover }
        TapHandler { onTapped: button.pressed() }
        ToolTip.visible: button.tooltip.length > 0 && hover.hovered
        ToolTip.delay: UiCore.theme.toolTipDelay
        ToolTip.text: button.tooltip
    }
}
