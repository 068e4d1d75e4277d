// One peer's card: the large grid card or the small tile and list row over its
// PeerCardModel. The border follows hover and selection; the gestures go to the view that
// places the card; the "more" button opens the menu where the pointer went down, and in
// multi-selection mode a checkbox takes its place (outlined while it anchors a Shift range).
import QtQuick
import QtQuick.Controls
import Quillon.Core
import Quillon.Peers

Item {
    id: root
    required property PeerCardModel card
    // 0 grid, 1 tile, 2 list.
    property int look: 0
    property bool selected: false
    property bool multiSelection: false
    property bool checked: false
    property bool anchor: false
    signal pressedDown()
    signal tapped(bool shift)
    signal longPressed()
    signal doubleTapped()
    readonly property bool product: UiCore.product
    readonly property color ink: UiCore.theme.text
    implicitWidth: look === 0 ? 220 : 300
    implicitHeight: look === 0 ? 150 : 44

    Rectangle {
        anchors.fill: parent
        radius: root.product ? 8 : 4
        color: root.product ? UiCore.theme.vqk.content : UiCore.theme.card
    }

    component OnlineDot: Rectangle {
        objectName: "onlineDot"
        width: 6; height: 6; radius: 3
        color: root.card.online ? "#FF00B050" : "#FFF5853B"
        HoverHandler { id: dotHover }
        ToolTip.visible: dotHover.hovered
        ToolTip.delay: 1000
        ToolTip.text: root.card.onlineTooltip
    }
    // A line that shows itself as its tool tip after a second.
    component TipText: PlainText {
        HoverHandler { id: lineHover }
        ToolTip.visible: lineHover.hovered && text !== ""
        ToolTip.delay: 1000
        ToolTip.text: text
    }
    component Trailing: Item {
        width: 24; height: 24
        More { visible: !root.multiSelection }
        Rectangle {
            objectName: "checkbox"
            visible: root.multiSelection
            anchors.centerIn: parent
            width: 22; height: 22; radius: 4
            color: "transparent"
            border.width: root.anchor ? 1 : 0
            border.color: "#FF0071FF"
            PeerGlyph {
                anchors.centerIn: parent
                name: root.checked ? "checked" : "select"
                size: 18
                tint: root.checked ? "#FF0071FF" : UiCore.theme.subText
            }
        }
    }
    component Badge: PlainText {
        objectName: "sessionBadge"
        visible: text !== ""
        text: root.card.badge
        font.pixelSize: 11; color: "#FF1E9E3E"; wrapMode: Text.NoWrap
    }
    component KeyMark: Item {
        objectName: "keyMark"
        width: 12; height: 8
        readonly property color tint: root.product ? "#546174" : "white"
        Rectangle { width: 7; height: 7; radius: 3.5; color: "transparent"; border.color: parent.tint; border.width: 1.5 }
        Rectangle { x: 6; y: 3; width: 6; height: 1.5; color: parent.tint }
    }
    component More: Rectangle {
        id: more
        objectName: "more"
        width: 24; height: 24; radius: 12
        property point pressedAt
        color: moreArea.containsMouse ? Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.12) : "transparent"
        Column {
            anchors.centerIn: parent; spacing: 2
            opacity: moreArea.containsMouse ? 1 : 0.5
            Repeater { model: 3; Rectangle { width: 3; height: 3; radius: 1.5; color: root.ink } }
        }
        MouseArea {
            id: moreArea
            anchors.fill: parent; hoverEnabled: true
            onPressed: (m) => more.pressedAt = more.mapToItem(null, m.x, m.y)
            onReleased: root.card.showMenu(more, more.pressedAt)
        }
    }

    // The grid card: the cover over a name bar.
    Item {
        anchors.fill: parent
        visible: root.look === 0
        VqkPeerCover {
            visible: root.product
            width: parent.width; height: parent.height - bar.height
            radius: 8
            visual: root.card.visual
            platform: root.card.platform
            hostname: root.card.hostLine
            note: root.card.note
            KeyMark { visible: root.card.keyMark; x: 8; y: 8 }
        }
        Rectangle {
            id: cover
            visible: !root.product
            width: parent.width; height: parent.height - bar.height
            radius: 4
            color: root.card.platformColor
            clip: true
            PlatformImage { anchors.centerIn: parent; anchors.verticalCenterOffset: -10; size: 40; platform: root.card.platform; color: "white" }
            Column {
                anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 8
                TipText { objectName: "hostLine"; width: parent.width; horizontalAlignment: Text.AlignHCenter; text: root.card.hostLine; color: "white"; elide: Text.ElideRight; wrapMode: Text.NoWrap; maximumLineCount: 1 }
                TipText { objectName: "note"; visible: text !== ""; width: parent.width; horizontalAlignment: Text.AlignHCenter; text: root.card.note; color: "white"; opacity: 0.8; elide: Text.ElideRight; wrapMode: Text.NoWrap; maximumLineCount: 1 }
            }
            KeyMark { visible: root.card.keyMark; x: 8; y: 8 }
        }
        Item {
            id: bar
            anchors.bottom: parent.bottom; width: parent.width; height: 34
            Row {
                anchors.left: parent.left; anchors.leftMargin: 8; anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                OnlineDot { anchors.verticalCenter: parent.verticalCenter }
                PlainText { objectName: "name"; width: Math.min(implicitWidth, bar.width - 70); text: root.card.name; elide: Text.ElideRight; wrapMode: Text.NoWrap; maximumLineCount: 1; font.weight: Font.Medium }
                Badge { anchors.verticalCenter: parent.verticalCenter }
            }
            Trailing { anchors.right: parent.right; anchors.rightMargin: 6; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    // The tile and the list row: the platform block, two lines of text, the button.
    Item {
        anchors.fill: parent
        visible: root.look !== 0
        Rectangle {
            id: block
            width: height; height: parent.height
            radius: root.product ? 8 : 4
            color: root.product ? root.card.visual.background : root.card.platformColor
            PlatformImage { anchors.centerIn: parent; size: 24; platform: root.card.platform; color: root.product ? "#788395" : "white" }
            KeyMark { visible: root.card.keyMark; x: 3; y: 3 }
        }
        Column {
            id: tileText
            anchors.left: block.right; anchors.leftMargin: 8
            anchors.right: tileMore.left; anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            Row {
                spacing: 6
                OnlineDot { anchors.verticalCenter: parent.verticalCenter }
                PlainText { objectName: "name"; width: Math.min(implicitWidth, tileText.width - 12 - (tileBadge.visible ? tileBadge.width + 6 : 0)); text: root.card.name; elide: Text.ElideRight; wrapMode: Text.NoWrap; maximumLineCount: 1; font.weight: Font.Medium }
                Badge { id: tileBadge; anchors.verticalCenter: parent.verticalCenter }
            }
            Row {
                width: parent.width; spacing: root.look === 2 ? 24 : 8
                TipText { objectName: "hostLine"; width: Math.min(implicitWidth, parent.width); text: root.card.hostLine; color: UiCore.theme.subText; font.pixelSize: 12; elide: Text.ElideRight; wrapMode: Text.NoWrap; maximumLineCount: 1 }
                TipText { objectName: "note"; visible: text !== ""; text: root.card.note; color: UiCore.theme.subText; font.pixelSize: 12; elide: Text.ElideRight; wrapMode: Text.NoWrap; maximumLineCount: 1 }
            }
        }
        Trailing { id: tileMore; anchors.right: parent.right; anchors.rightMargin: 6; anchors.verticalCenter: parent.verticalCenter }
    }

    TagPainter {
        objectName: "tags"
        visible: root.card.tagColors.length > 0
        // Clear of the tile's button.
        anchors.right: parent.right; anchors.rightMargin: root.look === 0 ? 6 : 34
        anchors.top: parent.top; anchors.topMargin: root.look === 0 ? 6 : 1
        colors: root.card.tagColors
        radius: root.look === 0 ? 4 : 3
    }

    // In front of the content, so the border overlays its edge.
    Rectangle {
        objectName: "frame"
        anchors.fill: parent
        radius: root.product ? 8 : 4
        color: "transparent"
        border.width: 1.5
        border.color: root.selected || hover.hovered ? UiCore.theme.accent : "transparent"
    }
    HoverHandler { id: hover }
    // The tags' names over the whole card, apart from the lines' own tips.
    ToolTip {
        objectName: "tagTip"
        visible: hover.hovered && root.card.tagTooltip !== ""
        delay: 1000
        text: root.card.tagTooltip
    }
    TapHandler {
        id: tap
        onPressedChanged: if (pressed) root.pressedDown()
        onTapped: root.tapped((tap.point.modifiers & Qt.ShiftModifier) !== 0)
        onLongPressed: root.longPressed()
        onDoubleTapped: if (!root.multiSelection) root.doubleTapped()
    }
}
