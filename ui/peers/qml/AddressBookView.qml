// The address-book tab over an AddressBookPage: "Login" while signed out, the network
// error with "Retry" after a failed refresh, else the progress bar, the two error banners
// and the body: the tag panel (book selector, tag header with its menu, the tag chips and
// the permission row) beside the peer list, whose place is `peersSlot`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Quillon.Core
import Quillon.Peers

Item {
    id: root
    required property AddressBookPage page
    // Where the address-book peer list goes, beside (or, with the tag panel hidden,
    // instead of) the tag panel.
    readonly property alias peersSlot: peersSlot
    readonly property bool product: UiCore.product
    readonly property color ink: UiCore.theme.text

    Button {
        objectName: "login"
        visible: root.page.pageState === "signedOut"
        anchors.centerIn: parent
        text: UiCore.tr("Login")
        onClicked: root.page.login()
    }

    Loader {
        objectName: "networkError"
        active: root.page.pageState === "networkError" && root.page.user !== null
        visible: active
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 480)
        Component.onCompleted: setSource("qrc:/ui_models/NetWorkErrorView.qml", { user: root.page.user, width: width })
    }

    ColumnLayout {
        objectName: "body"
        visible: root.page.pageState === "body"
        anchors.fill: parent
        spacing: 0
        ProgressBar {
            objectName: "loading"
            visible: root.page.loadingBar
            indeterminate: true
            Layout.fillWidth: true
        }
        Banner { name: "pullBanner"; model: root.page.pullBanner }
        Banner { name: "pushBanner"; model: root.page.pushBanner }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8
            ColumnLayout {
                objectName: "tagPanel"
                visible: root.page.tagsPanelShown
                Layout.preferredWidth: 200
                Layout.maximumWidth: 200
                Layout.fillHeight: true
                spacing: 6
                BookSelector { Layout.fillWidth: true }
                TagHeader { Layout.fillWidth: true }
                Flickable {
                    objectName: "tagGrid"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    contentHeight: chips.implicitHeight
                    ScrollBar.vertical: ScrollBar {}
                    Flow {
                        id: chips
                        width: parent.width
                        spacing: 6
                        Repeater {
                            model: root.page.tagChips
                            delegate: AddressBookTag {
                                required property var modelData
                                chip: modelData
                                maxWidth: chips.width
                                onTapped: root.page.tapTag(name)
                                onMenuRequested: (item, at) => root.page.showChipMenu(name, item, at)
                            }
                        }
                    }
                }
                Row {
                    objectName: "permissions"
                    Layout.alignment: Qt.AlignRight
                    spacing: 4
                    Repeater {
                        model: root.page.permissions
                        delegate: PermissionGlyph {
                            required property var modelData
                            icon: modelData.icon
                            tip: modelData.tip
                        }
                    }
                }
            }
            Item {
                id: peersSlot
                objectName: "peersSlot"
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }

    // An error strip at the body's width: an info mark, the error (selectable) and a
    // close mark.
    component Banner: Rectangle {
        id: strip
        property string name
        property var model
        objectName: name
        visible: model.shown
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        implicitHeight: Math.max(message.implicitHeight, 18) + 12
        radius: 4
        color: UiCore.theme.errorBanner
        Rectangle {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 18; height: 18; radius: 9
            color: "#F95151"
            PlainText { anchors.centerIn: parent; text: "i"; color: "white"; font.bold: true; font.pixelSize: 12 }
        }
        TextEdit {
            id: message
            x: 36
            anchors.verticalCenter: parent.verticalCenter
            width: strip.width - 72
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: strip.model.text
            color: UiCore.theme.text
            font.pixelSize: 13
        }
        PlainText {
            objectName: "close"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2715"
            MouseArea { anchors.fill: parent; anchors.margins: -4; cursorShape: Qt.PointingHandCursor; onClicked: strip.model.close() }
        }
    }

    // The current book's display name with an arrow; its list with a search field on top.
    component BookSelector: Rectangle {
        id: selector
        objectName: "bookSelector"
        visible: root.page.selectorShown
        implicitHeight: 30
        radius: root.product ? 8 : 4
        color: selectorArea.containsMouse && !root.page.selectorFixed
               ? Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.06) : "transparent"
        border.width: 1
        border.color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.15)
        Row {
            anchors.centerIn: parent
            spacing: 4
            width: Math.min(implicitWidth, selector.width - 12)
            PlainText {
                objectName: "selectorLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, selector.width - 28)
                text: root.page.selectorLabel
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: "\u25BE"
                color: root.page.selectorFixed ? UiCore.theme.subText : root.ink
            }
        }
        MouseArea {
            id: selectorArea
            anchors.fill: parent
            hoverEnabled: true
            enabled: !root.page.selectorFixed
            onClicked: { search.text = ""; list.model = root.page.bookItems(""); books.open() }
        }
        Popup {
            id: books
            objectName: "bookList"
            y: selector.height + 2
            width: selector.width
            padding: 6
            background: Rectangle {
                radius: root.product ? 10 : 4
                color: UiCore.theme.card
                border.width: 1
                border.color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.15)
            }
            contentItem: Column {
                spacing: 4
                TextField {
                    id: search
                    objectName: "bookSearch"
                    width: parent.width
                    placeholderText: UiCore.tr("Search")
                    onTextEdited: list.model = root.page.bookItems(text)
                }
                ListView {
                    id: list
                    width: parent.width
                    height: Math.min(contentHeight, 240)
                    clip: true
                    delegate: Item {
                        required property var modelData
                        width: ListView.view.width
                        height: modelData.divider ? 9 : 28
                        Rectangle {
                            visible: parent.modelData.divider
                            anchors.centerIn: parent
                            width: parent.width; height: 1
                            color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.15)
                        }
                        PlainText {
                            objectName: "bookItem"
                            visible: !parent.modelData.divider
                            anchors.verticalCenter: parent.verticalCenter
                            x: 6
                            width: parent.width - 12
                            text: parent.modelData.label
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                            font.weight: parent.modelData.name === root.page.selectorName ? Font.DemiBold : Font.Normal
                        }
                        MouseArea {
                            id: itemArea
                            anchors.fill: parent
                            enabled: !parent.modelData.divider
                            hoverEnabled: true
                            onClicked: { books.close(); root.page.chooseBook(parent.modelData.name) }
                        }
                        ToolTip.visible: itemArea.containsMouse
                        ToolTip.delay: 500
                        ToolTip.text: modelData.label
                    }
                }
            }
        }
    }

    // "Tags" and the round three-dot button of the tag menu.
    component TagHeader: Item {
        implicitHeight: 28
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: UiCore.tr("Tags")
            font.weight: Font.DemiBold
        }
        Rectangle {
            id: more
            objectName: "tagMenuButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 24; height: 24; radius: 12
            property point pressedAt
            // The peer cards' button, inverted: a filled disc with light dots.
            color: moreArea.containsMouse ? Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.75)
                                          : Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.55)
            Column {
                anchors.centerIn: parent; spacing: 2
                Repeater { model: 3; Rectangle { width: 3; height: 3; radius: 1.5; color: UiCore.theme.background } }
            }
            MouseArea {
                id: moreArea
                anchors.fill: parent; hoverEnabled: true
                onPressed: (m) => more.pressedAt = more.mapToItem(null, m.x, m.y)
                onReleased: root.page.showTagMenu(more, more.pressedAt)
            }
        }
    }

    // One permission icon with its tip at once.
    component PermissionGlyph: Item {
        id: glyph
        property string icon
        property string tip
        objectName: "permission-" + icon
        width: 18; height: 18
        Shape {
            anchors.centerIn: parent
            width: 16; height: 16
            ShapePath {
                strokeColor: UiCore.theme.subText
                strokeWidth: 1.4
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                PathSvg {
                    path: glyph.icon === "personal"
                          ? "M 4.5 12 A 3 3 0 0 1 4.5 6 A 4 4 0 0 1 12 5.5 A 3.2 3.2 0 0 1 12 12 Z M 2 2 L 14 14"
                          : glyph.icon === "read"
                          ? "M 1 8 Q 8 1 15 8 Q 8 15 1 8 Z M 6 8 A 2 2 0 1 0 10 8 A 2 2 0 1 0 6 8 Z"
                          : glyph.icon === "write"
                          ? "M 2 14 L 2.5 11 L 11 2.5 L 13.5 5 L 5 13.5 Z M 9.5 4 L 12 6.5"
                          : glyph.icon === "full"
                          ? "M 8 1.5 L 13.5 3.5 L 13.5 8 Q 13.5 12.5 8 14.5 Q 2.5 12.5 2.5 8 L 2.5 3.5 Z"
                          : "M 5 5 A 3 3 0 1 0 11 5 A 3 3 0 1 0 5 5 Z M 2 15 Q 2 9.5 8 9.5 Q 14 9.5 14 15"
                }
            }
        }
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered
        ToolTip.delay: 0
        ToolTip.text: tip
    }
}
