// The foot of the sidebar: the version, or the update available; a tap checks.
import QtQuick
import Quillon.Core

Rectangle {
    id: badge
    property var update
    readonly property bool marked: update.available && update.dotVisible
    // From the text's own width (not the row's, which the badge's width bounds): the badge
    // holds its whole text, up to the width it is given.
    implicitWidth: 16 + (marked ? 13 : 0) + label.implicitWidth + (spin.visible ? 17 : 0)
    implicitHeight: 26
    radius: 6
    color: hover.hovered ? Qt.rgba(UiCore.theme.subText.r, UiCore.theme.subText.g, UiCore.theme.subText.b, 0.10) : "transparent"
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: badge.update.manualCheck() }
    Row {
        id: row
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Rectangle {
            visible: badge.marked
            width: 7; height: 7; radius: 3.5
            color: "#FF3B30"
            anchors.verticalCenter: parent.verticalCenter
        }
        PlainText {
            id: label
            objectName: "badgeText"
            width: Math.min(implicitWidth, badge.width - 16 - (badge.marked ? 13 : 0) - (spin.visible ? 18 : 0))
            text: badge.update.badgeText
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            font.pixelSize: 12
            font.weight: badge.marked ? Font.DemiBold : Font.Normal
            color: badge.marked ? "#FF3B30" : UiCore.theme.subText
        }
        VqkSpinner { id: spin; visible: badge.update.checking; size: 11; anchors.verticalCenter: parent.verticalCenter }
    }
    PlainText {
        // The tooltip, drawn as plain text above the badge while the pointer rests on it.
        objectName: "badgeTip"
        visible: hover.hovered
        y: -height - 4
        text: badge.update.badgeTip
        wrapMode: Text.NoWrap
        font.pixelSize: 11
        color: UiCore.theme.toolTipText
        Rectangle { z: -1; anchors.fill: parent; anchors.margins: -4; radius: 4; color: UiCore.theme.toolTipBackground }
    }
}
