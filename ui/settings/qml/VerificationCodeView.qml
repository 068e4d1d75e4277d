// The second sign-in step: the e-mail it went to, the code and its error, Cancel and Verify.
import QtQuick
import QtQuick.Controls
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    title: model.title
    minWidth: 252
    maxWidth: 252
    DialogTextField {
        objectName: "email"
        visible: box.model.showEmail
        title: "Email"
        text: box.model.email
        autoFocus: false
        width: parent.width
        Component.onCompleted: input.readOnly = true
        prefix: PlainText { text: "@"; color: UiCore.theme.subText; font.pixelSize: 14 }
    }
    CodeField { objectName: "code"; model: box.model.code; width: parent.width; enabled: !box.model.busy }
    ProgressBar { visible: box.model.busy; indeterminate: true; width: parent.width }
    ButtonRow { buttons: box.model.buttons; width: parent.width }
}
