// A message box: icon, title and text (plain, with links), and its buttons.
import QtQuick
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    // Content below the text (a choice, a field), above the product look's buttons.
    property Component extra: null
    minWidth: product ? 280 : 252
    maxWidth: product ? 320 : 500
    actions: product ? [] : model.buttons
    naturalWidth: product ? Math.max(titleWidth.advanceWidth, productText.naturalWidth)
                          : classicIcon.width + 12 + Math.max(titleWidth.advanceWidth, classicText.naturalWidth)
    TextMetrics { id: titleWidth; text: box.model.title; font.pixelSize: box.product ? 15 : 21; font.weight: box.product ? Font.DemiBold : Font.Normal }

    Item {
        width: parent.width
        height: product ? productBody.height : classicBody.height
        Row {
            id: classicBody
            visible: !box.product
            width: parent.width
            spacing: 12
            AlertIcon { id: classicIcon; name: box.model.icon; tint: box.model.iconColour }
            Column {
                width: parent.width - x
                spacing: 8
                PlainText { text: box.model.title; font.pixelSize: 21; width: parent.width }
                LinkText { id: classicText; pieces: box.model.pieces; model: box.model; width: parent.width }
                Loader { active: !box.product && box.extra !== null; visible: active; sourceComponent: box.extra; width: parent.width }
            }
        }
        Column {
            id: productBody
            visible: box.product
            width: parent.width
            spacing: 6
            AlertIcon { name: box.model.icon; tint: box.model.iconColour; anchors.horizontalCenter: parent.horizontalCenter }
            Item { width: 1; height: 6 }
            PlainText {
                text: box.model.title; width: parent.width
                horizontalAlignment: Text.AlignHCenter; font.pixelSize: 15; font.weight: Font.DemiBold; lineHeight: 1.3
            }
            LinkText {
                id: productText
                visible: box.model.text.length > 0
                pieces: box.model.pieces; model: box.model; width: parent.width
                tint: UiCore.theme.subText; centred: true
            }
            Loader { active: box.product && box.extra !== null; visible: active; sourceComponent: box.extra; width: parent.width }
            Item { width: 1; height: 10 }
            ButtonRow { buttons: box.model.buttons; width: parent.width }
        }
    }
}
