// A notice that stays until it is closed: near the top of the window, its glyph, its text,
// a detail line and two text buttons (the negative one first). The product look is a frosted
// capsule; the classic one a banner across the top.
import QtQuick
import Quillon.Core

Item {
    id: view
    required property var notice
    anchors.fill: parent
    readonly property bool product: notice.product
    readonly property bool dark: UiCore.theme.dark
    readonly property color textColour: product ? (dark ? "#F5F5F7" : "#1D1D1F") : UiCore.theme.text
    property real shown: 0
    Component.onCompleted: appear.start()
    NumberAnimation { id: appear; target: view; property: "shown"; from: 0; to: 1; duration: 200 }
    NumberAnimation { id: vanish; target: view; property: "shown"; to: 0; duration: 200 }
    Connections { target: view.notice; function onLeavingChanged() { appear.stop(); vanish.start() } }

    component NoticeButton: Rectangle {
        id: button
        property string label
        property color tint
        signal tapped()
        objectName: "noticeButton"
        height: Math.max(28, caption.implicitHeight + 8)
        width: caption.implicitWidth + 20
        radius: view.product ? height / 2 : 4
        color: mouse.containsMouse && view.notice.actionsEnabled ? Qt.rgba(tint.r, tint.g, tint.b, 0.12) : "transparent"
        opacity: view.notice.actionsEnabled ? 1 : 0.45
        PlainText {
            id: caption
            anchors.centerIn: parent
            text: button.label
            wrapMode: Text.NoWrap
            color: button.tint
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            enabled: view.notice.actionsEnabled
            onClicked: button.tapped()
        }
    }

    Rectangle {
        id: box
        objectName: "notice"
        opacity: view.shown
        x: view.product ? (view.width - width) / 2 : 0
        y: view.product ? 12 : 0
        width: view.product ? row.implicitWidth + 18 : view.width
        height: row.implicitHeight + 8
        radius: view.product ? height / 2 : 0
        // Nothing is blurred behind it: the capsule's fill is nearly opaque, so that what lies
        // under it never competes with its text.
        color: view.product ? (view.dark ? "#F22C2C2E" : "#F7FFFFFF") : UiCore.theme.card
        border.width: view.product ? 0.5 : 0
        border.color: view.dark ? "#33FFFFFF" : "#14000000"
        Rectangle {
            visible: !view.product
            anchors.bottom: parent.bottom
            width: parent.width; height: 1
            color: UiCore.theme.tabbar.dividerColor
        }
        // The pointer stops here: what lies under the notice is not clicked through it.
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
        Row {
            id: row
            x: 12
            y: 4
            spacing: 8
            TabbarGlyph {
                anchors.verticalCenter: parent.verticalCenter
                name: view.notice.icon
                size: 17
                tint: "#007AFF"
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(420, Math.max(tip.implicitWidth, detail.implicitWidth))
                spacing: 2
                PlainText {
                    id: tip
                    objectName: "noticeText"
                    width: parent.width
                    text: view.notice.text
                    color: view.textColour
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    font.letterSpacing: -0.1
                }
                PlainText {
                    id: detail
                    objectName: "noticeDetail"
                    visible: text.length > 0
                    width: parent.width
                    text: view.notice.detail
                    color: view.textColour
                    opacity: 0.7
                    font.family: "monospace"
                    font.pixelSize: 12
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    wrapMode: Text.WrapAnywhere
                }
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                leftPadding: -2
                NoticeButton {
                    objectName: "noticeNegative"
                    label: view.notice.negativeText
                    tint: view.textColour
                    onTapped: view.notice.negative()
                }
                NoticeButton {
                    objectName: "noticePositive"
                    label: view.notice.positiveText
                    tint: "#007AFF"
                    onTapped: view.notice.positive()
                }
            }
        }
    }
}
