// The settings check box (VqkCheckbox): 14 × 14, radius 3.5, margins 6 × 9. Checked: the
// product blue with a white mark; unchecked: the group colour, a soft shadow and a
// hairline rim. Without a handler (`interactive` false) 45 % and no taps. In the classic
// look the style's own check box (or radio, `round`) stands in its place.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: box
    property bool value: false
    property bool interactive: true
    property bool round: false
    signal changedTo(bool value)
    readonly property bool product: UiCore.theme.product
    readonly property var face: Vqk.checkFace(box.value, box.interactive)
    implicitWidth: product ? 14 + 12 : classic.implicitWidth
    implicitHeight: product ? 14 + 18 : classic.implicitHeight
    opacity: product ? face.opacity : 1
    Loader {
        id: classic
        active: !box.product
        sourceComponent: box.round ? classicRadio : classicCheck
    }
    Component {
        id: classicCheck
        CheckBox {
            objectName: "classicCheck"
            checked: box.value
            enabled: box.interactive
            onToggled: {
                const v = checked;
                checked = Qt.binding(() => box.value);
                box.changedTo(v);
            }
        }
    }
    Component {
        id: classicRadio
        RadioButton {
            objectName: "classicRadio"
            checked: box.value
            enabled: box.interactive
            onToggled: {
                checked = Qt.binding(() => box.value);
                box.changedTo(true);
            }
        }
    }
    Rectangle {
        x: 6; y: 9.5; width: 14; height: 14
        radius: box.round ? 7 : 3.5
        color: "#1F000000"
        visible: box.product && !box.value
    }
    Rectangle {
        objectName: "checkFace"
        visible: box.product
        x: 6; y: 9; width: 14; height: 14
        radius: box.round ? 7 : 3.5
        color: box.face.fill
        border.width: box.value ? 0 : VqkTheme.hairline
        border.color: box.face.border
        VqkIcon {
            anchors.centerIn: parent
            visible: box.value && !box.round
            name: "check"
            size: 12
            tint: box.face.content
        }
        Rectangle {
            anchors.centerIn: parent
            visible: box.value && box.round
            width: 5; height: 5; radius: 2.5
            color: box.face.content
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: box.product && box.interactive
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: box.changedTo(box.round ? true : !box.value)
    }
}
