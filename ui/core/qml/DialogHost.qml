// The window's overlay: its dialogs (newest on top) and its toasts over the page.
import QtQuick
import Quillon.Core

Item {
    id: host
    anchors.fill: parent
    property var overlay: UiCore.layer
    // The page under the overlay, which the product toast blurs behind itself.
    property Item backdrop: null
    focus: true
    Component.onCompleted: overlay.attached = true
    Component.onDestruction: overlay.attached = false
    Keys.onPressed: (event) => { if (event.key === Qt.Key_Back) event.accepted = UiCore.back() }

    Repeater {
        model: host.overlay.entries
        delegate: DialogEntry { required property var modelData; dialog: modelData }
    }
    Repeater {
        model: UiCore.toasts.entries
        // A toast, or a notice that stays until it is closed.
        delegate: Loader {
            id: entry
            required property var modelData
            anchors.fill: parent
            sourceComponent: modelData.sticky ? noticeView : toastView
            Component { id: toastView; ToastView { toast: entry.modelData; backdrop: host.backdrop } }
            Component { id: noticeView; NoticeView { notice: entry.modelData } }
        }
    }
}
