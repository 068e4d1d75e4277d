// The install window's page: the folder, the options and the actions, all disabled once
// the installation was asked for; a failed request shows its status.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Rectangle {
    id: root
    required property var page
    readonly property var body: page.body
    color: UiCore.theme.background
    // The transparent resize band along the edges.
    readonly property real band: UiCore.state.resizeEdgeSize

    component PageButton: DialogButton {
        id: b
        property string text
        property bool outlined: true
        signal pressed
        button: QtObject {
            property string label: b.text
            property bool outline: b.outlined
            property bool enabled: root.body.enabled
            function press() { b.pressed() }
        }
    }
    component OptionRow: Row {
        id: row
        property string text
        property bool checked
        signal toggled
        spacing: 4
        CheckBox {
            checked: row.checked
            enabled: root.body.enabled
            onToggled: { row.toggled(); checked = Qt.binding(() => row.checked) }
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: row.text
            color: root.body.enabled ? UiCore.theme.text : UiCore.theme.subText
            MouseArea { anchors.fill: parent; enabled: root.body.enabled; onClicked: row.toggled() }
        }
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: root.band
        contentHeight: column.height + 78
        clip: true
        Column {
            id: column
            x: 52; y: 39
            width: parent.width - 104
            spacing: 16
            PlainText { text: root.body.title; font.pixelSize: 28 }
            Row {
                width: parent.width
                spacing: 8
                PlainText { id: pathLabel; anchors.verticalCenter: parent.verticalCenter; text: root.body.pathLabel }
                TextField {
                    objectName: "path"
                    width: parent.width - pathLabel.width - changePath.width - 16
                    readOnly: true
                    text: root.body.path
                    color: UiCore.theme.text
                }
                PageButton { id: changePath; objectName: "changePath"; text: root.body.changePathLabel; onPressed: root.body.selectInstallPath() }
            }
            OptionRow { objectName: "startMenu"; text: root.body.startMenuLabel; checked: root.body.startMenu; onToggled: root.body.toggleStartMenu() }
            OptionRow { objectName: "desktopIcon"; text: root.body.desktopIconLabel; checked: root.body.desktopIcon; onToggled: root.body.toggleDesktopIcon() }
            OptionRow { objectName: "printer"; visible: root.body.showPrinter; text: root.body.printerLabel; checked: root.body.printer; onToggled: root.body.togglePrinter() }
            PlainText { objectName: "status"; visible: text.length > 0; text: root.body.status; color: UiCore.theme.error }
            Row {
                width: parent.width
                spacing: 8
                Item {
                    width: parent.width - actions.width - 8
                    height: 34
                    ProgressBar {
                        objectName: "installing"
                        visible: root.body.installing
                        indeterminate: true
                        width: parent.width - 16
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Row {
                    id: actions
                    spacing: 8
                    PageButton { objectName: "cancel"; text: root.body.cancelLabel; onPressed: root.body.cancel() }
                    PageButton { objectName: "install"; text: root.body.installLabel; outlined: false; onPressed: root.body.install() }
                    PageButton {
                        objectName: "runWithoutInstall"
                        visible: root.body.showRunWithoutInstall
                        text: root.body.runWithoutInstallLabel
                        onPressed: root.body.runWithoutInstall()
                    }
                }
            }
        }
    }
}
