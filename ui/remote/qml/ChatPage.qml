// One chat view over its `ChatPage` model: the product look's conversation on a clear
// background, or the classic one on the theme's page background.
import QtQuick
import Quillon.Core

Item {
    id: page
    objectName: "chatPage"
    property QtObject model
    Rectangle {
        anchors.fill: parent
        visible: page.model !== null && !page.model.product
        color: UiCore.theme.background
    }
    Loader {
        anchors.fill: parent
        active: page.model !== null
        sourceComponent: page.model && page.model.product ? vqk : classic
    }
    Component { id: vqk; VqkChatView { model: page.model } }
    Component { id: classic; ClassicChatView { model: page.model } }
}
