// The book that peers are added to: a blue book and "Add to address book", the field of
// the drop-down (typing filters its list; an entry chosen fills the field), a bar while
// the peers are sent, Cancel and OK.
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    minWidth: 300
    maxWidth: 500
    naturalWidth: 400
    actions: product ? [] : model.buttons
    // The list's entries that hold the typed text; all while the field shows the choice.
    readonly property var shownBooks: {
        const typed = box.model.fieldText.toLowerCase();
        const all = box.model.books;
        const chosen = all.find(b => b.name === box.model.chosen);
        if (typed.length === 0 || (chosen && chosen.label === box.model.fieldText)) return all;
        return all.filter(b => b.label.toLowerCase().indexOf(typed) >= 0);
    }

    Row {
        spacing: 8
        width: parent.width
        Shape {
            width: 16; height: 16
            anchors.verticalCenter: parent.verticalCenter
            ShapePath {
                strokeWidth: -1
                fillColor: "#0071ff"
                PathSvg { path: "M 3 1.5 L 12.5 1.5 L 12.5 14.5 L 3 14.5 Z M 5 4 L 5 5.5 L 10.5 5.5 L 10.5 4 Z M 13.5 3 L 14.5 3 L 14.5 6 L 13.5 6 Z M 13.5 7 L 14.5 7 L 14.5 10 L 13.5 10 Z" }
            }
        }
        PlainText {
            objectName: "title"
            text: box.model.title
            width: parent.width - 24
            elide: Text.ElideRight
            font.pixelSize: box.product ? 15 : 21
            font.weight: box.product ? Font.DemiBold : Font.Normal
        }
    }
    DialogTextField {
        id: field
        objectName: "bookField"
        width: parent.width
        text: box.model.fieldText
        Connections {
            target: field.input
            function onTextEdited() {
                box.model.fieldText = field.input.text;
                list.open();
            }
        }
        suffix: Item {
            objectName: "bookListToggle"
            width: 24; height: 24
            Shape {
                anchors.centerIn: parent
                width: 10; height: 6
                ShapePath {
                    strokeColor: UiCore.theme.subText; strokeWidth: 1.5; fillColor: "transparent"
                    startX: 0; startY: 0
                    PathLine { x: 5; y: 5 }
                    PathLine { x: 10; y: 0 }
                }
            }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: list.visible ? list.close() : list.open() }
        }
        Popup {
            id: list
            objectName: "bookList"
            // It lives in the window's overlay: it goes with its dialog.
            Connections {
                target: box.dialog
                function onClosingChanged() { if (box.dialog.closing) list.close() }
            }
            Component.onDestruction: list.close()
            y: field.height
            width: field.width
            padding: 4
            height: Math.min(rows.contentHeight, 5 * 32) + 8
            background: Rectangle {
                radius: 8
                color: UiCore.theme.dialogBackground
                border.color: Qt.rgba(UiCore.theme.subText.r, UiCore.theme.subText.g, UiCore.theme.subText.b, 0.35)
            }
            contentItem: ListView {
                id: rows
                clip: true
                model: box.shownBooks
                delegate: Rectangle {
                    required property var modelData
                    objectName: "book:" + modelData.name
                    width: rows.width; height: 32; radius: 4
                    color: rowMouse.containsMouse ? UiCore.theme.background : "transparent"
                    PlainText {
                        x: 10; width: parent.width - 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                        font.weight: modelData.name === box.model.chosen ? Font.DemiBold : Font.Normal
                        color: modelData.name === box.model.chosen ? UiCore.theme.accent : UiCore.theme.text
                    }
                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent; hoverEnabled: true
                        onClicked: { box.model.choose(modelData.name); list.close() }
                    }
                }
            }
        }
    }
    ProgressBar {
        objectName: "progress"
        visible: box.model.inProgress
        indeterminate: true
        width: parent.width
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
