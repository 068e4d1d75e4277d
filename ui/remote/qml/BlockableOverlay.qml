// The layer stack of a session page: the page it covers, a layer that takes every press
// while the state's flag is set (a press there goes to the state), then the entries of the
// state's overlay layer: the session's dialogs and the floating boxes, each by its view.
import QtQuick
import Quillon.Core

Item {
    id: overlay
    objectName: "blockableOverlay"
    property QtObject state
    default property alias content: covered.data
    anchors.fill: parent
    Item { id: covered; objectName: "blockableContent"; anchors.fill: parent }
    MouseArea {
        objectName: "middleBlock"
        anchors.fill: parent
        enabled: overlay.state.middleBlocked
        visible: enabled
        acceptedButtons: Qt.AllButtons
        onPressed: overlay.state.pressBlocked()
    }
    Repeater {
        model: overlay.state.layer.entries
        delegate: Loader {
            id: entry
            required property var modelData
            anchors.fill: parent
            focus: true
            // A dialog of the session's manager, or an entry that names its own view.
            readonly property bool ownView: modelData.overlayView !== undefined
            sourceComponent: ownView ? null : dialogEntry
            Component.onCompleted: if (ownView) setSource(modelData.overlayView, { entry: modelData })
            Component {
                id: dialogEntry
                DialogEntry { dialog: entry.modelData }
            }
        }
    }
    Component.onCompleted: overlay.state.layer.attached = true
    Component.onDestruction: overlay.state.layer.attached = false
}
