// The product drop-down (_VqkComboBox._vqkPopup): the current value and an up-down
// chevron in a VqkPopupFrame, 180 to 320 wide; pressing it opens, 2 below, a menu of
// every display value with the current one checked. The box's model applies the pick.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: root
    required property var box
    implicitWidth: Math.min(320, Math.max(180, value.implicitWidth + 4 + chevron.width + 16))
    implicitHeight: 26
    width: implicitWidth
    height: 26
    function openMenu() {
        if (!root.box.enabled) return;
        menu.currentIndex = root.box.currentIndex;
        menu.open();
    }
    VqkPopupFrame {
        id: frame
        objectName: "comboFrame"
        width: parent.width
        enabled: root.box.enabled
        PlainText {
            id: value
            objectName: "comboValue"
            width: parent.width - chevron.width - 4
            anchors.verticalCenter: parent.verticalCenter
            text: root.box.current
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            font.pixelSize: 13
            color: VqkStyle.label
        }
        VqkGlyph {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            size: 12
            name: "chevron-up-down"
            tint: VqkStyle.secondary
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.box.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: root.openMenu()
    }
    activeFocusOnTab: root.box.enabled
    Keys.onSpacePressed: root.openMenu()
    Keys.onReturnPressed: root.openMenu()
    VqkMenu {
        id: menu
        objectName: "comboMenu"
        property real widest: 0
        y: frame.height + 2
        width: Math.min(360, Math.max(180, widest))
        onChosen: (value) => root.box.pick(value)
        Repeater {
            model: root.box.values
            delegate: VqkMenuItem {
                required property int index
                required property string modelData
                objectName: "comboItem:" + index
                text: modelData
                value: modelData
                checkedState: modelData === root.box.current
                Component.onCompleted: menu.widest = Math.max(menu.widest, implicitWidth)
            }
        }
    }
}
