// The classic home's peer area over a PeerTabPage: the tab bar (reordered by dragging a
// tab, its visible tabs chosen in the menu of a right press) with the search, refresh,
// select, view, sort and tags controls (or, in multi-selection mode, the selection bar),
// and under it the cards of the current tab, or the slot of the address book or the
// accessible devices that the home fills.
import QtQuick
import QtQuick.Controls
import Quillon.Core
import Quillon.Peers

Item {
    id: root
    required property PeerTabPage page
    readonly property var texts: page.texts
    readonly property color hint: UiCore.theme.subText

    // A press of the secondary button alone opens the visible-tabs menu where it was.
    function rightPress(item, m) {
        if (m.buttons === Qt.RightButton) root.page.openVisibleTabsMenu(item, item.mapToItem(null, m.x, m.y))
    }

    // The refresh icon, upside down, turning with its widget.
    component RefreshButton: Item {
        id: refresh
        property RefreshWidget widget
        width: 28; height: 28
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        rotation: widget ? widget.turns * 360 : 0
        Behavior on rotation {
            NumberAnimation { duration: 200; onFinished: if (refresh.widget) refresh.widget.turnEnded() }
        }
        Rectangle {
            anchors.fill: parent; radius: 5
            color: refresh.widget && refresh.widget.hover ? UiCore.theme.background : "transparent"
        }
        PeerGlyph { anchors.centerIn: parent; rotation: 180; name: "refresh"; tint: UiCore.theme.text; size: 16 }
        MouseArea {
            id: refreshMouse
            anchors.fill: parent; hoverEnabled: true
            onContainsMouseChanged: if (refresh.widget) refresh.widget.hover = containsMouse
            onClicked: if (refresh.widget) refresh.widget.tap()
        }
        ToolTip.visible: refreshMouse.containsMouse
        ToolTip.delay: 1000
        ToolTip.text: root.texts["Refresh"]
    }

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
        // The tab bar, over all the free width.
        Item {
            id: tabBar
            objectName: "peerTabBar"
            visible: !root.page.multiSelection
            anchors { left: parent.left; right: controls.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            height: 32
            readonly property real slot: 36
            // The tab being dragged and the place it would take, as positions in the bar.
            property int dragFrom: -1
            property int dragTo: -1
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onPressed: (m) => root.rightPress(tabBar, m)
            }
            Repeater {
                model: root.page.tabs
                delegate: Item {
                    id: tab
                    required property var modelData
                    required property int index
                    objectName: "peerTab:" + modelData.index
                    readonly property bool dragged: tabBar.dragFrom === index
                    property real dragX: 0
                    // Its own slot; while another tab is dragged over, the one it makes room in.
                    readonly property int place: tabBar.dragFrom < 0 || dragged ? index
                        : tabBar.dragFrom < index && index <= tabBar.dragTo ? index - 1
                        : tabBar.dragTo <= index && index < tabBar.dragFrom ? index + 1 : index
                    x: dragged ? dragX : place * tabBar.slot
                    z: dragged ? 1 : 0
                    width: 34; height: 32
                    Behavior on x { enabled: !tab.dragged; NumberAnimation { duration: 120 } }
                    Rectangle {
                        anchors.fill: parent; radius: 5
                        color: tabMouse.containsMouse && !modelData.current ? UiCore.theme.background : "transparent"
                    }
                    PeerGlyph {
                        anchors.centerIn: parent; size: 18
                        name: modelData.glyph
                        tint: modelData.current ? UiCore.theme.tabbar.selectedIconColor : UiCore.theme.tabbar.unselectedIconColor
                    }
                    Rectangle {
                        visible: modelData.current
                        anchors.bottom: parent.bottom; width: parent.width; height: 2
                        color: UiCore.theme.tabbar.selectedIconColor
                    }
                    MouseArea {
                        id: tabMouse
                        anchors.fill: parent; hoverEnabled: true
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        preventStealing: true
                        property real pressX: 0
                        property bool moved: false
                        onPressed: (m) => {
                            if (m.button !== Qt.LeftButton) { root.rightPress(tab, m); return }
                            pressX = m.x
                            moved = false
                        }
                        onPositionChanged: (m) => {
                            if (!(m.buttons & Qt.LeftButton)) return
                            const at = tab.mapToItem(tabBar, m.x, 0).x - pressX
                            if (!moved && Math.abs(m.x - pressX) < 4) return
                            if (!moved) { moved = true; tabBar.dragFrom = tab.index; tabBar.dragTo = tab.index }
                            tab.dragX = Math.max(0, Math.min(at, (root.page.tabs.length - 1) * tabBar.slot))
                            tabBar.dragTo = Math.round(tab.dragX / tabBar.slot)
                        }
                        onReleased: (m) => {
                            if (m.button !== Qt.LeftButton) return
                            if (moved) {
                                const from = tabBar.dragFrom, to = tabBar.dragTo
                                tabBar.dragFrom = -1; tabBar.dragTo = -1; moved = false
                                // A reorderable list's new position counts the dragged tab still in place.
                                if (to !== from) root.page.moveTab(from, to > from ? to + 1 : to)
                            } else if (containsMouse) {
                                root.page.selectTab(modelData.index)
                            }
                        }
                        onCanceled: { tabBar.dragFrom = -1; tabBar.dragTo = -1; moved = false }
                    }
                    ToolTip.visible: tabMouse.containsMouse && !tabMouse.moved
                    ToolTip.delay: 1000
                    ToolTip.text: modelData.tip
                }
            }
        }
        // The controls.
        Row {
            id: controls
            visible: !root.page.multiSelection
            anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            // Right to left: the row keeps to the edge whichever controls show.
            layoutDirection: Qt.RightToLeft
            PeerHoverAction {
                objectName: "toggleTags"
                visible: root.page.currentTab === 3
                anchors.verticalCenter: parent.verticalCenter
                glyph: "tag"; tip: root.texts["Toggle Tags"]
                // Lit for as long as the tags panel shows.
                lit: !root.page.tagsPanelHidden
                onTapped: root.page.toggleTags()
            }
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
            RefreshButton {
                objectName: "groupRefresh"
                visible: root.page.currentTab === 4
                widget: root.page.groupRefresh
            }
            RefreshButton {
                objectName: "abRefresh"
                visible: root.page.currentTab === 3
                widget: root.page.abRefresh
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
            PeerHoverAction {
                objectName: "addSelectionToAb"
                visible: root.page.addToAbShown
                glyph: "book"; tip: root.texts["Add to address book"]
                onTapped: root.page.addSelectionToAb()
            }
            PeerHoverAction {
                objectName: "editSelectionTags"
                visible: root.page.editTagShown
                glyph: "tag"; tip: root.texts["Edit Tag"]
                onTapped: root.page.editSelectionTags()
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
    Item {
        id: peerArea
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; margins: 16; topMargin: 8 }
        PeerCardsGrid {
            objectName: "peerTabView"
            anchors.fill: parent
            visible: root.page.currentView !== null
            view: root.page.currentView
            look: root.page.look
        }
        // The home puts the address book's and the accessible devices' pages here.
        Loader {
            objectName: "addressBookSlot"
            anchors.fill: parent
            active: root.page.currentTab === 3
            sourceComponent: AddressBookView {
                id: abView
                page: root.page.abPage
                AddressBookPeersView {
                    parent: abView.peersSlot
                    anchors.fill: parent
                    list: root.page.abPeers
                }
            }
        }
        Loader {
            objectName: "groupSlot"
            anchors.fill: parent
            active: root.page.currentTab === 4
            sourceComponent: MyGroupView {
                page: root.page.groupPage
                look: root.page.look
            }
        }
        // Every tab hidden: the surface still opens the menu that shows them again.
        MouseArea {
            id: emptyArea
            objectName: "emptyPeerArea"
            anchors.fill: parent
            visible: root.page.currentTab < 0
            acceptedButtons: Qt.RightButton
            onPressed: (m) => root.rightPress(emptyArea, m)
        }
    }
}
