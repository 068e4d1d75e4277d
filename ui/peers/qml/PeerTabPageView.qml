// The classic home's peer area over a PeerTabPage: the tab bar with the search, select,
// view and sort controls (or, in multi-selection mode, the selection bar), and under it
// the cards of the current tab.
import QtQuick
import QtQuick.Controls
import Quillon.Core
import Quillon.Peers

Item {
    id: root
    required property PeerTabPage page
    readonly property var texts: page.texts
    readonly property color hint: UiCore.theme.subText

    // A menu of radio rows under a title, opened where the pointer went down.
    component RadioMenu: Popup {
        id: menu
        property string title
        property var rows: []
        property string current
        property bool rowsEnabled: true
        signal chosen(string value)
        parent: Overlay.overlay
        // Kept inside the window.
        margins: 8
        padding: 6
        background: Rectangle { radius: 6; color: UiCore.theme.card; border.color: UiCore.theme.dialogBorder }
        contentItem: Column {
            spacing: 2
            PlainText { text: menu.title; color: root.hint; font.pixelSize: 12; leftPadding: 8; topPadding: 4; bottomPadding: 4 }
            Repeater {
                model: menu.rows
                delegate: Rectangle {
                    required property var modelData
                    objectName: "menuRow:" + modelData.value
                    width: Math.max(150, rowText.implicitWidth + 60); height: 30; radius: 4
                    opacity: menu.rowsEnabled ? 1 : 0.5
                    color: rowMouse.containsMouse && menu.rowsEnabled ? UiCore.theme.background : "transparent"
                    Rectangle {
                        x: 8; anchors.verticalCenter: parent.verticalCenter
                        width: 14; height: 14; radius: 7
                        color: "transparent"; border.width: 1.5
                        border.color: modelData.value === menu.current ? UiCore.theme.accent : root.hint
                        Rectangle {
                            anchors.centerIn: parent; width: 6; height: 6; radius: 3
                            visible: modelData.value === menu.current; color: UiCore.theme.accent
                        }
                    }
                    PeerGlyph { visible: modelData.glyph !== ""; x: 30; anchors.verticalCenter: parent.verticalCenter; name: modelData.glyph; tint: UiCore.theme.text }
                    PlainText { id: rowText; x: modelData.glyph !== "" ? 54 : 30; anchors.verticalCenter: parent.verticalCenter; text: modelData.label; wrapMode: Text.NoWrap }
                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent; hoverEnabled: true
                        enabled: menu.rowsEnabled
                        onClicked: menu.chosen(modelData.value)
                    }
                }
            }
        }
        function openAt(at) { x = at.x; y = at.y; open() }
    }

    Item {
        id: header
        objectName: "peerTabHeader"
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 16; rightMargin: 16; topMargin: 6 }
        height: 36
        // The tab bar.
        Row {
            visible: !root.page.multiSelection
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Repeater {
                model: root.page.tabs
                delegate: Item {
                    required property var modelData
                    objectName: "peerTab:" + modelData.index
                    width: 34; height: 32
                    Rectangle {
                        anchors.fill: parent; radius: 5
                        color: tabMouse.containsMouse && !modelData.current ? UiCore.theme.background : "transparent"
                    }
                    PeerGlyph {
                        anchors.centerIn: parent; size: 18
                        name: ["recent", "fav", "lan"][modelData.index]
                        tint: modelData.current ? UiCore.theme.tabbar.selectedIconColor : UiCore.theme.tabbar.unselectedIconColor
                    }
                    Rectangle {
                        visible: modelData.current
                        anchors.bottom: parent.bottom; width: parent.width; height: 2
                        color: UiCore.theme.tabbar.selectedIconColor
                    }
                    MouseArea { id: tabMouse; anchors.fill: parent; hoverEnabled: true; onClicked: root.page.selectTab(modelData.index) }
                    ToolTip.visible: tabMouse.containsMouse
                    ToolTip.delay: 1000
                    ToolTip.text: modelData.tip
                }
            }
        }
        // The controls.
        Row {
            visible: !root.page.multiSelection
            anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            // Right to left: the row keeps to the edge whichever controls show.
            layoutDirection: Qt.RightToLeft
            PeerHoverAction {
                id: sortButton
                objectName: "peerSortDropdown"
                visible: root.page.sortShown
                anchors.verticalCenter: parent.verticalCenter
                glyph: "sort"; tip: root.texts["Sort by"]
                property point at
                onTapDown: (p) => at = p
                onTapped: sortMenu.openAt(at)
            }
            PeerHoverAction {
                id: lookButton
                objectName: "peerViewDropdown"
                anchors.verticalCenter: parent.verticalCenter
                glyph: ["grid", "tile", "list"][root.page.look]
                tip: root.texts["Change view"]
                property point at
                onTapDown: (p) => at = p
                onTapped: lookMenu.openAt(at)
            }
            PeerHoverAction {
                objectName: "selectPeers"
                visible: root.page.selectShown
                anchors.verticalCenter: parent.verticalCenter
                glyph: "select"; tip: root.texts["Select"]
                onTapped: root.page.setMultiSelection(true)
            }
            Item {
                id: search
                objectName: "peerSearchBar"
                property bool expanded: false
                width: expanded ? 140 : 28; height: 28
                anchors.verticalCenter: parent.verticalCenter
                PeerHoverAction {
                    objectName: "searchOpen"
                    visible: !search.expanded
                    glyph: "search"; tint: root.hint; tip: root.texts["Search"]
                    onTapped: { search.expanded = true; searchField.forceActiveFocus() }
                }
                Rectangle {
                    visible: search.expanded
                    anchors.fill: parent; radius: 5
                    color: UiCore.theme.background
                    PeerGlyph { x: 6; anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 14; tint: root.hint }
                    TextField {
                        id: searchField
                        objectName: "peerSearchField"
                        anchors { left: parent.left; leftMargin: 22; right: closeSearch.left; verticalCenter: parent.verticalCenter }
                        background: null
                        padding: 2
                        font.pixelSize: 13
                        color: UiCore.theme.text
                        placeholderText: activeFocus ? "" : root.texts["Search ID"]
                        text: root.page.settings.peerSearchText
                        onTextEdited: root.page.settings.peerSearchText = text
                        onActiveFocusChanged: selectAll()
                    }
                    PeerHoverAction {
                        id: closeSearch
                        objectName: "searchClose"
                        anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                        width: 22; height: 22
                        glyph: "close"; tint: root.hint; tip: root.texts["Close"]
                        onTapped: { root.page.settings.peerSearchText = ""; search.expanded = false }
                    }
                }
            }
        }
        // The multi-selection bar: the actions on the selection, then the count.
        Row {
            objectName: "selectionActions"
            visible: root.page.multiSelection
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            PeerHoverAction {
                objectName: "deleteSelection"
                visible: root.page.deleteShown
                glyph: "trash"; tint: "#FFE53935"; tip: root.texts["Delete"]
                onTapped: root.page.deleteSelection()
            }
            PeerHoverAction {
                objectName: "addSelectionToFav"
                visible: root.page.addToFavShown
                glyph: "fav"; tip: root.texts["Add to Favorites"]
                onTapped: root.page.addSelectionToFav()
            }
        }
        Row {
            objectName: "multiSelectionBar"
            visible: root.page.multiSelection
            anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            PlainText {
                objectName: "selectedCount"
                anchors.verticalCenter: parent.verticalCenter
                text: root.page.selectedText; wrapMode: Text.NoWrap
            }
            PeerHoverAction {
                objectName: "selectAll"
                visible: root.page.selectAllShown
                anchors.verticalCenter: parent.verticalCenter
                glyph: "checked"; tip: root.texts["Select All"]
                onTapped: root.page.selectAll()
            }
            PeerHoverAction {
                objectName: "closeSelection"
                anchors.verticalCenter: parent.verticalCenter
                glyph: "close"; tip: root.texts["Close"]
                onTapped: root.page.setMultiSelection(false)
            }
        }
    }
    RadioMenu {
        id: lookMenu
        objectName: "peerViewMenu"
        title: root.texts["Change view"]
        rows: root.page.looks.map((l) => ({value: String(l.look), label: l.tip, glyph: ["grid", "tile", "list"][l.look]}))
        current: String(root.page.look)
        rowsEnabled: !root.page.lookFixed
        onChosen: (value) => { root.page.setLook(Number(value)); close() }
    }
    RadioMenu {
        id: sortMenu
        objectName: "peerSortMenu"
        title: root.texts["Sort by"]
        rows: root.page.sorts.map((s) => ({value: s.sort, label: s.label, glyph: ""}))
        current: root.page.settings.peerSort
        // The sort menu stays open after a choice.
        onChosen: (value) => root.page.setSort(value)
    }
    PeerCardsGrid {
        objectName: "peerTabView"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; margins: 16; topMargin: 8 }
        view: root.page.currentView
        look: root.page.look
    }
}
