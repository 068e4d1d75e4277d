// A titled card of rows: the product look's group, or the classic look's title above its rows.
import QtQuick
import Quillon.Core

Item {
    id: view
    required property var card
    property bool product: false
    objectName: "card_" + card.objectName
    implicitHeight: product ? group.implicitHeight : classic.implicitHeight
    height: implicitHeight
    visible: card.rows.length > 0 || card.objectName === "language"

    VqkGroup {
        id: group
        visible: view.product
        width: parent.width + 48
        x: -24
        caption: view.product ? view.card.title : ""
        Repeater {
            // Not a row: the group lays out what it makes, it takes no room itself.
            readonly property bool vqkRowMarker: true
            model: view.product ? view.card.rows : []
            SettingsRowView { required property var modelData; row: modelData; product: true }
        }
    }
    Column {
        id: classic
        visible: !view.product
        width: parent.width
        spacing: 2
        PlainText {
            text: view.card.title
            font.pixelSize: 15
            font.bold: true
            color: UiCore.theme.text
            bottomPadding: 6
        }
        Repeater {
            model: view.product ? [] : view.card.rows
            SettingsRowView { required property var modelData; row: modelData; product: false; width: classic.width }
        }
    }
}
