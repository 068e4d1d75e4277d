// The connection-manager window: the tabs of the connections, each with its card, or the
// waiting screen while there is none; framed by the theme's border.
import QtQuick
import Quillon.Core

Item {
    id: view
    required property var page
    readonly property bool product: page.product
    onWidthChanged: page.state.setWidth(width)
    Component.onCompleted: page.state.setWidth(width)

    Rectangle {
        anchors.fill: parent
        visible: !view.product
        color: UiCore.theme.background
    }
    VqkCmBackdrop {
        id: backdrop
        anchors.fill: parent
        visible: view.product && view.page.hasClients
    }

    VqkCmWaiting {
        objectName: "waiting"
        anchors.fill: parent
        visible: view.product && !view.page.hasClients
        text: view.page.waitingText
        onDrag: view.page.startDragging()
        onClose: view.page.closeWindow()
    }
    Item {
        objectName: "waiting"
        anchors.fill: parent
        visible: !view.product && !view.page.hasClients
        Item {
            objectName: "waitingTitleBar"
            width: parent.width
            height: 28
            CmAppIcon { anchors.verticalCenter: parent.verticalCenter }
            DragHandler {
                target: null
                onActiveChanged: if (active) view.page.startDragging()
            }
            CmCloseButton {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                onTapped: view.page.closeWindow()
            }
        }
        PlainText {
            objectName: "waitingText"
            anchors.centerIn: parent
            text: view.page.waitingText
            color: UiCore.theme.text
            wrapMode: Text.NoWrap
        }
    }

    DesktopTabView {
        objectName: "cmTabs"
        anchors.fill: parent
        visible: view.page.hasClients
        tab: view.page.tab
        lead: Component { CmAppIcon {} }
        tail: Component { CmCloseButton { onTapped: view.page.closeButton() } }
        label: Component { CmTabLabel {} }
        // The pointer moving or pressed over the tabs keeps the window from minimising; a
        // window that appears under a resting pointer is no activity.
        HoverHandler {
            property point at
            onHoveredChanged: at = point.position
            onPointChanged: {
                if (!hovered || (point.position.x === at.x && point.position.y === at.y))
                    return
                at = point.position
                view.page.pointerActivity()
            }
        }
        TapHandler { gesturePolicy: TapHandler.DragThreshold; onPressedChanged: if (pressed) view.page.pointerActivity() }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: view.product ? (Vqk.dark ? "#33FFFFFF" : "#1F000000") : UiCore.theme.tabbar.dividerColor
    }
    DialogHost { objectName: "host"; backdrop: view }
}
