// Consent before typing on a Linux peer with a Wayland desktop: the message, a link to the
// page that explains why, "remember" for the peer, Cancel and OK. Everything is disabled
// while OK is being processed.
import QtQuick
import Quillon.Core

MessageBoxView {
    id: prompt
    extra: Component {
        Column {
            spacing: 8
            PlainText {
                objectName: "whyLink"
                text: prompt.model.whyLabel
                color: prompt.model.busy ? UiCore.theme.subText : UiCore.theme.accent
                font.underline: true
                font.pixelSize: prompt.product ? 13 : 15
                MouseArea {
                    anchors.fill: parent
                    enabled: !prompt.model.busy
                    cursorShape: Qt.PointingHandCursor
                    onClicked: prompt.model.openWhy()
                }
            }
            Row {
                spacing: 6
                VqkCheckbox {
                    objectName: "remember"
                    anchors.verticalCenter: parent.verticalCenter
                    value: prompt.model.remember
                    interactive: !prompt.model.busy
                    onChangedTo: (v) => prompt.model.setRemember(v)
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, prompt.width - 40)
                    text: prompt.model.rememberLabel
                    font.pixelSize: prompt.product ? 13 : 15
                }
            }
        }
    }
}
