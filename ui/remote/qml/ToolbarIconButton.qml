// A toolbar button with an icon: 32 x 32 in its margins, a box of radius 8 whose colour is
// the product look's hover background (red-tinted for a danger button) or the classic
// colour and hover colour, the icon (a drawing of image://toolbar/) and a tooltip.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: button
    property QtObject look
    property string icon
    property string productIcon: icon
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
        Image {
            anchors.centerIn: parent
            readonly property int size: button.product ? 17 : 20
            width: size
            height: size
            sourceSize: Qt.size(size * 2, size * 2)
            source: "image://toolbar/" + (button.product ? button.productIcon : button.icon) + "?color="
                    + encodeURIComponent((button.product ? button.look.iconColor(button.danger) : "#FFFFFF").toString())
        }
        HoverHandler { id: hover }
        TapHandler { onTapped: button.pressed() }
        ToolTip.visible: button.tooltip.length > 0 && hover.hovered
        ToolTip.delay: UiCore.theme.toolTipDelay
        ToolTip.text: button.tooltip
    }
}
