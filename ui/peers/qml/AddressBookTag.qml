// One address-book tag as a small rounded chip as wide as its content: filled with the
// tag's colour while selected, else the background; a dot before the label (white while
// selected, else the tag's colour) except on "Untagged". A tap reports `tapped`; where the
// chip offers its menu, a right click or a long press reports `menuRequested` with the
// point where the pointer went down (window coordinates). Give it `chip`, a map of the
// C++ facts (name, label, color, selected, dot, menu), or set the properties one by one.
import QtQuick
import Quillon.Core
import Quillon.Peers

Rectangle {
    id: root
    objectName: "abTag"
    property var chip: ({})
    property string name: chip.name !== undefined ? chip.name : ""
    property string label: chip.label !== undefined ? chip.label : name
    property color tagColor: chip.color !== undefined ? chip.color : "#FF0071FF"
    property bool selected: chip.selected === true
    property bool dot: chip.dot === true
    property bool showActionMenu: chip.menu === true
    // At most this wide; the label is cut with an ellipsis beyond it.
    property real maxWidth: 180
    readonly property bool product: UiCore.product
    property point pressedAt

    signal tapped()
    signal menuRequested(Item item, point at)

    implicitHeight: product ? 24 : 26
    implicitWidth: Math.min(maxWidth, content.implicitWidth + 16)
    width: implicitWidth
    height: implicitHeight
    radius: product ? 12 : 4
    color: selected ? tagColor : UiCore.theme.background
    border.width: selected ? 0 : 1
    border.color: Qt.rgba(UiCore.theme.text.r, UiCore.theme.text.g, UiCore.theme.text.b, area.containsMouse ? 0.3 : 0.12)

    Row {
        id: content
        anchors.verticalCenter: parent.verticalCenter
        x: 8
        spacing: 5
        Rectangle {
            objectName: "dot"
            visible: root.dot
            width: 8; height: 8; radius: 4
            anchors.verticalCenter: parent.verticalCenter
            color: root.selected ? "white" : root.tagColor
        }
        PlainText {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            color: root.selected ? "white" : UiCore.theme.text
            font.pixelSize: root.product ? 12 : 13
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            width: Math.min(implicitWidth, root.maxWidth - 16 - (root.dot ? 13 : 0))
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: root.showActionMenu ? (Qt.LeftButton | Qt.RightButton) : Qt.LeftButton
        onPressed: (m) => { if (root.showActionMenu) root.pressedAt = root.mapToItem(null, m.x, m.y) }
        onClicked: (m) => {
            if (m.button === Qt.RightButton) root.menuRequested(root, root.pressedAt)
            else root.tapped()
        }
        onPressAndHold: (m) => {
            if (root.showActionMenu) root.menuRequested(root, root.pressedAt)
            else root.tapped()
        }
    }
}
