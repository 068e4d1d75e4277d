// The classic quality monitor: six rows of label and figure on a dark translucent box at
// most 200 wide; it takes no space while the monitor is off.
import QtQuick
import Quillon.Core

Rectangle {
    id: box
    objectName: "qualityBox"
    property QtObject model
    visible: model.show
    width: visible ? 200 : 0
    height: visible ? rows.implicitHeight + 16 : 0
    color: Qt.rgba(0x21 / 255, 0x21 / 255, 0x21 / 255, 150 / 255)
    Column {
        id: rows
        x: 8
        y: 8
        width: box.width - 16
        Repeater {
            model: box.model.classicRows
            delegate: Row {
                required property var modelData
                width: rows.width
                spacing: 6
                PlainText {
                    objectName: "qualityLabel"
                    width: (rows.width - 6) / 2
                    height: 18
                    text: modelData.label
                    wrapMode: Text.NoWrap
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    font.pixelSize: 14
                    color: "#D2D2D2"
                }
                PlainText {
                    objectName: "qualityValue"
                    width: (rows.width - 6) / 2
                    height: 18
                    text: modelData.value
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    font.pixelSize: 14
                    color: modelData.colour !== undefined ? modelData.colour : "white"
                }
            }
        }
    }
}
