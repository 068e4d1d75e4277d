// The local keyboard's layout type: "ISO" on the left, "Not ISO" on the right, each its
// drawing (framed while it is the type) over a radio row; Close under them.
import QtQuick
import QtQuick.Controls
import Quillon.Core

AlertFrame {
    id: box
    property var dialog
    property var model
    readonly property bool product: UiCore.product
    title: model.title
    maxWidth: 500
    naturalWidth: 360
    actions: product ? [] : model.buttons

    Item {
        width: parent.width
        height: 200
        Row {
            anchors.centerIn: parent
            width: 360
            height: 200
            Repeater {
                model: box.model.options
                delegate: Row {
                    id: option
                    required property string modelData
                    required property int index
                    readonly property bool chosen: box.model.value === modelData
                    Rectangle {
                        visible: option.index > 0
                        width: 8; height: 200
                        color: "transparent"
                        Rectangle { anchors.centerIn: parent; width: 1; height: parent.height - 40; color: UiCore.theme.dialogBorder }
                    }
                    Column {
                        width: 176
                        spacing: 8
                        Rectangle {
                            objectName: "kbImage" + option.index
                            x: 10
                            width: 156; height: 132
                            radius: 6
                            color: "transparent"
                            border.width: 4
                            border.color: option.chosen ? UiCore.theme.accent : "transparent"
                            Image {
                                anchors.centerIn: parent
                                width: 140; height: 116
                                sourceSize.width: 140
                                fillMode: Image.PreserveAspectFit
                                source: box.model.image(option.modelData)
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: box.model.choose(option.modelData)
                            }
                        }
                        Item {
                            objectName: "kbChoice" + option.index
                            width: 176; height: 32
                            Row {
                                anchors.centerIn: parent
                                spacing: 4
                                RadioButton {
                                    anchors.verticalCenter: parent.verticalCenter
                                    padding: 0
                                    // The type decides: a click asks, the binding shows.
                                    checkable: false
                                    checked: option.chosen
                                    onClicked: box.model.choose(option.modelData)
                                }
                                PlainText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: option.modelData
                                    wrapMode: Text.NoWrap
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                z: -1
                                onClicked: box.model.choose(option.modelData)
                            }
                        }
                    }
                }
            }
        }
    }
    ButtonRow { visible: box.product; buttons: box.model.buttons; width: parent.width }
}
