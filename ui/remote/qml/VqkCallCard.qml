// A call card on the product glass (radius 22): the pulsing phone in `accent`, the title
// (bold, one line) over the second line (smaller, dimmed, equal-width figures), which ends
// with "  ·  " and the call's time when `showTimer` is set, then the actions 10 apart.
import QtQuick
import Quillon.Core

VqkLiquidGlass {
    id: card
    property string title
    property string name
    property bool showTimer: false
    // The call's time ("01:30"), read while `showTimer` is set.
    property string timerText
    property color accent: "#FF34C759"
    property Item backdropItem
    default property alias actions: actionRow.data
    readonly property bool dark: Vqk.dark
    radius: 22
    padding: 12
    backdrop: backdropItem
    implicitHeight: Math.max(44, texts.implicitHeight, actionRow.implicitHeight) + 2 * padding
    Row {
        id: body
        width: card.width - 2 * card.padding
        height: card.height - 2 * card.padding
        spacing: 10
        CallPulseIcon {
            id: icon
            color: card.accent
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            id: texts
            width: Math.max(0, body.width - icon.width - actionRow.width - 2 * body.spacing)
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
            PlainText {
                objectName: "callTitle"
                width: parent.width
                text: card.title
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                maximumLineCount: 1
                font.pixelSize: 15
                font.weight: Font.Bold
                color: card.dark ? "#FFF2F2F7" : "#FF1D1D1F"
            }
            // The name gives way to the time, which stays whole.
            Row {
                width: parent.width
                PlainText {
                    objectName: "callSubtitle"
                    width: Math.min(implicitWidth, parent.width - (time.visible ? time.implicitWidth : 0))
                    text: card.name
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    maximumLineCount: 1
                    font.pixelSize: 12
                    color: card.dark ? "#99EBEBF5" : "#993C3C43"
                }
                PlainText {
                    id: time
                    objectName: "callTime"
                    visible: card.showTimer
                    text: "  ·  " + card.timerText
                    wrapMode: Text.NoWrap
                    font.pixelSize: 12
                    color: card.dark ? "#99EBEBF5" : "#993C3C43"
                }
            }
        }
        Row {
            id: actionRow
            spacing: 10
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
