// One tab's peers as cards: a progress indicator until the first result, the empty
// state while the list is empty, else the cards in the look (0 grid, 1 tile, 2 list).
// Each card reports how much of it is on screen for the online queries. In a selection
// scope (`scoped`) a press selects the card's peer there.
import QtQuick
import QtQuick.Controls
import Quillon.Core
import Quillon.Peers

Item {
    id: root
    property PeerCardsView view: null
    property int look: 0
    property bool scoped: false
    property string selectedId: ""
    signal selectPeer(string id)
    readonly property real spacing: 12
    readonly property size cardSize: look === 0 ? Qt.size(220, 140) : look === 1 ? Qt.size(220, 42)
                                                                                   : Qt.size(grid.width, 45)

    BusyIndicator {
        objectName: "peersLoading"
        anchors.centerIn: parent
        running: root.view !== null && !root.view.ready
        visible: running
    }
    Column {
        objectName: "peersEmpty"
        anchors.centerIn: parent
        visible: root.view !== null && root.view.ready && root.view.empty
        spacing: 10
        PeerGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "sad"; size: 40; tint: UiCore.theme.subText }
        PlainText {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, root.width - 40)
            horizontalAlignment: Text.AlignHCenter
            text: root.view ? root.view.emptyTip : ""
            color: UiCore.theme.subText
        }
    }
    GridView {
        id: grid
        objectName: "peerCards"
        anchors.fill: parent
        visible: root.view !== null && root.view.ready && !root.view.empty
        clip: true
        model: root.view
        cellWidth: root.look === 2 ? width : root.cardSize.width + root.spacing
        cellHeight: root.cardSize.height + (root.look === 2 ? 4 : root.spacing)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // After a new result is laid out: the cards it built are the ones on screen.
        function reportOnScreen() {
            if (!root.view) return;
            const keys = [];
            const cells = contentItem.children;
            for (let i = 0; i < cells.length; ++i)
                if (cells[i].cardKey !== undefined && cells[i].shown > 0) keys.push(cells[i].cardKey);
            root.view.onScreen(keys);
        }
        onCountChanged: Qt.callLater(grid.reportOnScreen)
        Connections {
            target: root.view
            function onShownChanged() { Qt.callLater(grid.reportOnScreen) }
        }
        delegate: Item {
            id: cell
            required property int index
            required property var card
            required property string peerId
            required property string cardKey
            width: grid.cellWidth
            height: grid.cellHeight
            // The share of the card inside the viewport.
            readonly property real shown: {
                const top = Math.max(y, grid.contentY), bottom = Math.min(y + height, grid.contentY + grid.height);
                return grid.visible && height > 0 ? Math.max(0, bottom - top) / height : 0;
            }
            onShownChanged: if (root.view) root.view.onVisibilityChanged(cardKey, shown)
            Component.onCompleted: if (root.view) root.view.onVisibilityChanged(cardKey, shown)
            Component.onDestruction: if (root.view) root.view.onVisibilityChanged(cardKey, 0)
            PeerCardView {
                objectName: "peerCard:" + cell.peerId
                card: cell.card
                look: root.look
                width: root.cardSize.width
                height: root.cardSize.height
                selected: root.scoped && root.selectedId === cell.peerId
                multiSelection: root.view.multiSelection
                checked: root.view.selectedIds.indexOf(cell.peerId) >= 0
                anchor: root.view.anchorId !== "" && root.view.anchorId === cell.peerId
                onPressedDown: if (root.scoped && !root.view.multiSelection) root.selectPeer(cell.peerId)
                onTapped: (shift) => {
                    if (root.scoped && !root.view.multiSelection) root.selectPeer(cell.peerId)
                    else root.view.tap(cell.index, shift)
                }
                onLongPressed: root.view.longPress(cell.index)
                onDoubleTapped: root.view.doubleTap(cell.index)
            }
        }
    }
    onViewChanged: if (view) view.watchWindow(Window.window)
    Window.onWindowChanged: if (view) view.watchWindow(Window.window)
}
