// An expandable control-centre row (VqkCCDisclosure): a 44-high header (title, value at
// 60 %, a chevron turning a quarter when open) filled like an off tile; below it the child
// column, 8 under the header, while open. Height and turn animate.
import QtQuick
import Quillon.Core

Item {
    id: disc
    property string title
    property string value
    property alias initiallyOpen: st.open
    readonly property bool open: st.open
    default property alias content: body.data
    readonly property color contentColor: Vqk.dark ? "white" : "#FF1D1D1F"
    readonly property var offFace: Vqk.tileFace(false, st.hovered, "black")
    implicitWidth: 280
    implicitHeight: 44 + (st.open ? 8 + body.implicitHeight : 0)
    height: implicitHeight
    clip: true
    Behavior on height { NumberAnimation { duration: 280; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.215, 0.61, 0.355, 1, 1, 1] } }
    VqkDisclosureState { id: st; objectName: "disclosureState" }
    Rectangle {
        objectName: "disclosureHeader"
        width: parent.width
        height: 44
        radius: 18
        color: disc.offFace.fill
        Behavior on color { ColorAnimation { duration: 200 } }
        PlainText {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 28 - valueText.implicitWidth - 24
            text: disc.title
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: disc.contentColor
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            PlainText {
                id: valueText
                anchors.verticalCenter: parent.verticalCenter
                text: disc.value
                wrapMode: Text.NoWrap
                font.pixelSize: 13
                color: disc.contentColor
                opacity: 0.6
            }
            VqkIcon {
                objectName: "disclosureChevron"
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron-right"
                size: 18
                tint: disc.contentColor
                opacity: 0.5
                rotation: st.open ? 90 : 0
                Behavior on rotation { NumberAnimation { duration: 260; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.215, 0.61, 0.355, 1, 1, 1] } }
            }
        }
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onEntered: st.enter()
            onExited: st.exit()
            onClicked: st.tap()
        }
    }
    Column {
        id: body
        y: 52
        width: parent.width
        visible: st.open
    }
}
