// A remote-desktop tab's link badge: the link's label and round-trip time in its colour,
// then the connected time in grey.
import QtQuick
import Quillon.Core

Row {
    id: badge
    objectName: "linkStatsBadge"
    property var model
    visible: model ? model.shown : false
    spacing: 6
    PlainText {
        objectName: "linkStatsText"
        anchors.verticalCenter: parent.verticalCenter
        text: badge.model ? badge.model.text : ""
        color: badge.model ? badge.model.colour : "grey"
        wrapMode: Text.NoWrap
        font.pixelSize: 11
    }
    PlainText {
        objectName: "linkStatsConnectedTime"
        anchors.verticalCenter: parent.verticalCenter
        visible: text.length > 0
        text: badge.model ? badge.model.connectedTime : ""
        color: badge.model ? badge.model.connectedTimeColour : "grey"
        wrapMode: Text.NoWrap
        font.pixelSize: 11
    }
    HoverHandler { id: hover }
    PlainToolTip {
        visible: hover.hovered && !!badge.model
        text: badge.model ? badge.model.toolTip : ""
        delay: 500
    }
}
