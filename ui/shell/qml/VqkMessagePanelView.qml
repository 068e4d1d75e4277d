// The message panel: the list with its footer, or one message's detail; the two slide
// and fade into each other.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property var t: model.texts
    readonly property bool dark: UiCore.theme.dark
    // 400 wide in all.
    minWidth: 352
    maxWidth: 352
    Item {
        id: stage
        width: parent.width
        height: 440 - 48
        clip: true

        Item {
            id: listView
            objectName: "list"
            width: parent.width; height: parent.height
            opacity: box.model.detail ? 0 : 1
            x: box.model.detail ? -width / 4 : 0
            Behavior on opacity { NumberAnimation { duration: 280; easing.type: box.model.detail ? Easing.InCubic : Easing.OutCubic } }
            Behavior on x { NumberAnimation { duration: 280; easing.type: box.model.detail ? Easing.InCubic : Easing.OutCubic } }
            visible: opacity > 0
            Item {
                id: header
                width: parent.width; height: 36
                PlainText { anchors.centerIn: parent; text: box.t.title; font.pixelSize: 15; font.weight: Font.DemiBold; wrapMode: Text.NoWrap }
                VqkTextLink { objectName: "done"; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; text: box.t.done; font.pixelSize: 13; onActivated: box.model.done() }
            }
            Column {
                objectName: "empty"
                visible: box.model.rows.length === 0
                anchors.centerIn: parent
                spacing: 8
                VqkLineGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "bell-off"; size: 34; tint: UiCore.theme.subText }
                PlainText { text: box.t.empty; font.pixelSize: 13; color: UiCore.theme.subText; wrapMode: Text.NoWrap }
            }
            Rectangle {
                visible: box.model.rows.length > 0
                y: header.height + 10
                width: parent.width
                height: parent.height - y - footer.height - 10
                radius: 12
                color: box.dark ? "#3A3A3C" : "#F2F2F7"
                clip: true
                ListView {
                    id: rows
                    objectName: "rows"
                    anchors.fill: parent
                    model: box.model.rows
                    boundsBehavior: Flickable.StopAtBounds
                    delegate: Item {
                        id: row
                        required property var modelData
                        required property int index
                        width: rows.width
                        height: content.implicitHeight + 18
                        HoverHandler { id: hover }
                        Rectangle { anchors.fill: parent; visible: hover.hovered; color: UiCore.theme.subText; opacity: 0.08 }
                        Rectangle {
                            x: 12; y: 10 + 6
                            width: 8; height: 8; radius: 4
                            color: "#2E7CF6"
                            visible: !row.modelData.read
                        }
                        Column {
                            id: content
                            x: 30; y: 10
                            width: row.width - 30 - 8 - 24 - 8
                            spacing: 2
                            Row {
                                width: parent.width
                                spacing: 0
                                VqkImportantTag { id: tag; visible: row.modelData.important; text: box.t.important; anchors.verticalCenter: parent.verticalCenter }
                                Item { visible: row.modelData.important; width: 6; height: 1 }
                                PlainText {
                                    width: parent.width - time.implicitWidth - 8 - (row.modelData.important ? tag.width + 6 : 0)
                                    text: row.modelData.title
                                    font.pixelSize: 14
                                    font.weight: row.modelData.read ? Font.Medium : Font.DemiBold
                                    wrapMode: Text.NoWrap; elide: Text.ElideRight
                                }
                                Item { width: 8; height: 1 }
                                PlainText { id: time; text: row.modelData.time; font.pixelSize: 12; color: UiCore.theme.subText; wrapMode: Text.NoWrap }
                            }
                            PlainText {
                                width: parent.width
                                text: row.modelData.body
                                font.pixelSize: 13
                                color: UiCore.theme.subText
                                lineHeight: 1.35
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                        Item {
                            anchors.right: parent.right; anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: 24; height: 24
                            VqkLineGlyph { visible: !hover.hovered; anchors.centerIn: parent; name: "chevron-right"; size: 13; tint: UiCore.theme.subText }
                            VqkLineGlyph {
                                objectName: "trash"
                                visible: hover.hovered; anchors.centerIn: parent; name: "trash"; size: 15; tint: "#FF3B30"
                                z: 2
                                TapHandler { onTapped: box.model.remove(row.modelData.id) }
                            }
                        }
                        TapHandler { onTapped: box.model.open(row.modelData.id) }
                        VqkFieldSeparator { visible: row.index > 0; x: 16; width: row.width - 16; anchors.top: parent.top }
                    }
                }
            }
            Item {
                id: footer
                visible: box.model.rows.length > 0
                anchors.bottom: parent.bottom
                width: parent.width
                height: visible ? 20 : 0
                VqkTextLink { objectName: "markAll"; anchors.left: parent.left; text: box.t.markAll; font.pixelSize: 13; onActivated: box.model.markAllRead() }
                VqkTextLink { objectName: "clear"; anchors.right: parent.right; text: box.t.clear; linkColor: "#FF3B30"; font.pixelSize: 13; onActivated: box.model.clearAll() }
            }
        }

        Item {
            id: detailView
            objectName: "detail"
            width: parent.width; height: parent.height
            readonly property var m: box.model.selected
            opacity: box.model.detail ? 1 : 0
            x: box.model.detail ? 0 : width / 4
            Behavior on opacity { NumberAnimation { duration: 280; easing.type: box.model.detail ? Easing.OutCubic : Easing.InCubic } }
            Behavior on x { NumberAnimation { duration: 280; easing.type: box.model.detail ? Easing.OutCubic : Easing.InCubic } }
            visible: opacity > 0
            Item {
                id: detailHeader
                width: parent.width; height: 36
                Row {
                    anchors.left: parent.left; anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    VqkLineGlyph { name: "chevron-left"; size: 14; tint: "#2468F2"; anchors.verticalCenter: parent.verticalCenter }
                    VqkTextLink { objectName: "back"; text: box.t.back; font.pixelSize: 13; onActivated: box.model.back() }
                }
                PlainText { anchors.centerIn: parent; text: box.t.detail; font.pixelSize: 15; font.weight: Font.DemiBold; wrapMode: Text.NoWrap }
                VqkTextLink { objectName: "delete"; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; text: box.t["delete"]; linkColor: "#FF3B30"; font.pixelSize: 13; onActivated: box.model.deleteSelected() }
            }
            Flickable {
                y: detailHeader.height + 14
                width: parent.width
                height: parent.height - y
                contentHeight: detailColumn.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: detailColumn
                    width: parent.width
                    spacing: 4
                    Row {
                        width: parent.width
                        spacing: 6
                        VqkImportantTag { id: detailTag; visible: !!detailView.m.important; text: box.t.important; y: 4 }
                        PlainText {
                            width: parent.width - (detailView.m.important ? detailTag.width + 6 : 0)
                            text: detailView.m.title || ""
                            font.pixelSize: 17; font.weight: Font.Bold; lineHeight: 1.3
                        }
                    }
                    PlainText { text: detailView.m.createdAt || ""; font.pixelSize: 12; color: UiCore.theme.subText }
                    Item { width: 1; height: 10 }
                    TextEdit {
                        objectName: "body"
                        width: parent.width
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 14
                        color: UiCore.theme.text
                        text: (detailView.m.body || "").length > 0 ? detailView.m.body : box.t.noBody
                    }
                }
            }
        }
    }
}
