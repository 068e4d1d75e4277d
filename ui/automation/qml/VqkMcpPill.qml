// A small capsule: red when danger, blue when accent, else the secondary colour.
import QtQuick
import Quillon.Core

Rectangle {
    id: pill
    property string label
    property bool accent: false
    property bool danger: false
    readonly property color tone: danger ? "#FFD94B4B" : accent ? "#FF007AFF"
                                         : (UiCore.theme.dark ? "#FF9B9DA7" : "#FF737780")
    implicitWidth: text.implicitWidth + 20
    implicitHeight: text.implicitHeight + 10
    radius: 20
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.09)
    Text {
        textFormat: Text.PlainText
        id: text
        anchors.centerIn: parent
        text: pill.label
        wrapMode: Text.NoWrap
        color: pill.tone
        font.pointSize: 11.5 * 0.75
        font.weight: Font.Medium
    }
}
