// A pane's navigation bar: Back, Parent directory, the location field (breadcrumb, path
// editor or search field, by the pane's mode), the location action and Refresh. The
// crumbs are the path's parts, drawn as plain text; the pane decides every change.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: bar
    property QtObject pane
    implicitHeight: 40
    height: 40
    Row {
        id: left
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        VqkToolButton { objectName: "navBack"; icon: "ft-back"; hasAction: true; toolTip: bar.pane.texts["Back"]; onTapped: bar.pane.back() }
        VqkToolButton { objectName: "navParent"; icon: "ft-up"; hasAction: true; toolTip: bar.pane.texts["Parent directory"]; onTapped: bar.pane.parentDirectory() }
    }
    VqkFieldFrame {
        id: field
        objectName: "locationField"
        x: left.x + left.width + 6
        width: Math.max(0, right.x - x - 6)
        anchors.verticalCenter: parent.verticalCenter
        MouseArea {
            anchors.fill: parent
            onClicked: if (bar.pane.locationFieldClicked()) Qt.callLater(() => editor.forceActiveFocus())
        }
        Flickable {
            id: crumbScroll
            objectName: "breadcrumb"
            visible: bar.pane.locationMode === 0
            anchors.fill: parent
            anchors.rightMargin: rootButton.width + 2
            clip: true
            contentWidth: crumbRow.width
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: false
            // 200 ms after each new directory the row glides to the end of the path.
            function toEnd() { contentX = Math.max(0, contentWidth - width); }
            onWidthChanged: toEnd()
            onContentWidthChanged: toEndLater.restart()
            Connections {
                target: bar.pane
                function onDirectoryChanged() { toEndLater.restart(); }
            }
            Timer { id: toEndLater; interval: 200; onTriggered: glide.restart() }
            NumberAnimation {
                id: glide
                target: crumbScroll
                property: "contentX"
                to: Math.max(0, crumbScroll.contentWidth - crumbScroll.width)
                duration: 200
            }
            WheelHandler {
                orientation: Qt.Vertical
                onWheel: (event) => crumbScroll.contentX = Math.max(0, Math.min(crumbScroll.contentWidth - crumbScroll.width,
                                                                                crumbScroll.contentX + event.angleDelta.y / 4))
            }
            Row {
                id: crumbRow
                height: crumbScroll.height
                spacing: 0
                Repeater {
                    model: bar.pane.crumbs
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        VqkIcon {
                            visible: index > 0
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron-right"
                            size: 10
                            tint: VqkStyle.secondary
                        }
                        VqkIcon {
                            visible: modelData.thisPc
                            anchors.verticalCenter: parent.verticalCenter
                            name: "monitor"
                            size: 14
                            tint: VqkStyle.label
                        }
                        VqkCrumbButton {
                            objectName: "crumb:" + index
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.text
                            bold: modelData.bold
                            onTapped: bar.pane.crumbClicked(index)
                        }
                    }
                }
            }
        }
        VqkToolButton {
            id: rootButton
            objectName: "rootMenuButton"
            visible: bar.pane.locationMode === 0
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            icon: "ft-chevron-down"
            iconSize: 12
            hasAction: true
            // Under the field, from its left edge and as wide.
            onTapped: bar.pane.openRootMenu(field, field.mapToItem(null, -8, field.height), field.width)
        }
        Row {
            visible: bar.pane.locationMode !== 0
            anchors.fill: parent
            spacing: 6
            VqkIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: bar.pane.locationMode === 1 ? "folder" : "ft-search"
                size: 14
                tint: VqkStyle.secondary
            }
            TextField {
                id: editor
                objectName: "locationEditor"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 24
                background: null
                padding: 0
                font.pixelSize: 13
                color: VqkStyle.label
                text: bar.pane.locationText
                onVisibleChanged: if (visible) cursorPosition = text.length
                onTextEdited: bar.pane.locationEdited(text)
                onAccepted: bar.pane.locationSubmitted(text)
                onActiveFocusChanged: if (!activeFocus) bar.pane.locationFocusLost()
            }
        }
    }
    Row {
        id: right
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        VqkToolButton {
            objectName: "locationAction"
            icon: bar.pane.locationAction === "search" ? "ft-search" : bar.pane.locationAction === "clear" ? "ft-clear" : "ft-close"
            iconColor: bar.pane.locationAction === "clear" ? VqkStyle.secondary : undefined
            hasAction: bar.pane.locationAction !== "none"
            toolTip: bar.pane.locationAction === "search" ? bar.pane.texts["Search"] : bar.pane.locationAction === "clear" ? bar.pane.texts["Clear"] : ""
            onTapped: if (bar.pane.locationActionClicked()) Qt.callLater(() => editor.forceActiveFocus())
        }
        VqkToolButton { objectName: "navRefresh"; icon: "ft-resume"; hasAction: true; toolTip: bar.pane.texts["Refresh File"]; onTapped: bar.pane.refresh() }
    }
}
