// A radio list entry (getRadio): the title, the radio at the trailing side, compact.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: root
    property string title
    property var value
    property var groupValue
    property bool dense: true
    property bool enabled: true
    signal changed(var value)
    implicitWidth: 240
    implicitHeight: dense ? 32 : 40
    PlainText {
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.right: radio.left
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        color: UiCore.disabledTextColor(root.enabled) ?? UiCore.theme.text
    }
    RadioButton {
        id: radio
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        padding: 0
        enabled: root.enabled
        checked: root.value === root.groupValue
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.enabled
        onClicked: root.changed(root.value)
    }
}
