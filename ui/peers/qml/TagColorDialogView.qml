// The tag colour picker: "Primary Color", a palette of primary colours, and "HSV Color",
// a hue-saturation wheel with a value slider, both on one colour; text buttons Cancel and
// OK, OK at the right.
import QtQuick
import QtQuick.Controls
import Quillon.Core
import Quillon.Peers

AlertFrame {
    id: box
    property var dialog
    property var model
    minWidth: 300
    maxWidth: 360
    naturalWidth: 320

    Row {
        spacing: 8
        Repeater {
            model: [box.model.primaryTitle, box.model.hsvTitle]
            delegate: Rectangle {
                required property var modelData
                required property int index
                objectName: "pickerTab" + index
                width: tabLabel.implicitWidth + 20; height: 28; radius: 14
                color: box.model.page === index ? Qt.rgba(0, 0.44, 1, 0.15) : "transparent"
                PlainText { id: tabLabel; anchors.centerIn: parent; text: modelData; color: box.model.page === index ? "#0071FF" : UiCore.theme.text }
                MouseArea { anchors.fill: parent; onClicked: box.model.page = index }
            }
        }
    }
    Grid {
        objectName: "primaries"
        visible: box.model.page === 0
        columns: 5
        spacing: 10
        anchors.horizontalCenter: parent.horizontalCenter
        Repeater {
            model: box.model.primaries
            delegate: Rectangle {
                required property var modelData
                width: 40; height: 40; radius: 20
                color: modelData
                border.width: Qt.colorEqual(modelData, box.model.color) ? 3 : 0
                border.color: UiCore.theme.text
                MouseArea { anchors.fill: parent; onClicked: box.model.color = parent.modelData }
            }
        }
    }
    Column {
        visible: box.model.page === 1
        spacing: 10
        anchors.horizontalCenter: parent.horizontalCenter
        HsvWheel {
            id: wheel
            objectName: "wheel"
            width: 200; height: 200
            color: box.model.color
            MouseArea {
                anchors.fill: parent
                function pick(m) { box.model.color = wheel.colorAt(Qt.point(m.x, m.y)) }
                onPressed: (m) => pick(m)
                onPositionChanged: (m) => pick(m)
            }
        }
        Slider {
            objectName: "value"
            width: 200
            from: 0; to: 1
            value: box.model.color.hsvValue
            onMoved: box.model.color = Qt.hsva(Math.max(box.model.color.hsvHue, 0), box.model.color.hsvSaturation, value, 1)
        }
    }
    Rectangle {
        objectName: "chosen"
        width: parent.width; height: 24; radius: 4
        color: box.model.color
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        Repeater {
            model: box.model.buttons
            delegate: PlainText {
                required property var modelData
                text: modelData.label
                color: "#0071FF"
                font.weight: Font.DemiBold
                padding: 6
                MouseArea { anchors.fill: parent; onClicked: parent.modelData.press() }
            }
        }
    }
}
