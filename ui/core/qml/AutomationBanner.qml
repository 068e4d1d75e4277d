// The AI-control banner over a window's content: shown while automation drives the
// desktop, orange while paused or when the state is unknown, with Pause or Resume and Stop.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: banner
    anchors.fill: parent
    z: 1000
    property alias indicator: indicator

    AutomationIndicator { id: indicator }

    Rectangle {
        id: panel
        objectName: "automationBanner"
        visible: indicator.active
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 8
        anchors.rightMargin: 12
        readonly property real natural: 18 + label.implicitWidth + toggle.implicitWidth + stop.implicitWidth + 3 * row.spacing
        width: Math.min(natural + 20, banner.width - 24)
        height: row.height + 12
        radius: 12
        color: indicator.warn ? "#FFFFE0B2" : "#FFBBDEFB"
        // Elevation 6: a soft shadow under the panel.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 3
            anchors.bottomMargin: -3
            radius: parent.radius
            color: "#33000000"
        }
        Flow {
            id: row
            x: 10
            y: 6
            width: panel.width - 20
            spacing: 8
            Item {
                width: 18
                height: toggle.height
                Image {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    sourceSize: Qt.size(18, 18)
                    source: "image://assets/vqk/mcp-robot?color=" + encodeURIComponent("#DE000000")
                }
            }
            PlainText {
                id: label
                objectName: "automationBannerText"
                text: indicator.text
                color: "#DE000000"
                wrapMode: Text.NoWrap
                height: toggle.height
                verticalAlignment: Text.AlignVCenter
            }
            Button {
                id: toggle
                objectName: "automationBannerToggle"
                flat: true
                text: indicator.toggleLabel
                contentItem: PlainText { text: toggle.text; color: "#FF1565C0"; font.weight: Font.Medium; wrapMode: Text.NoWrap }
                onClicked: indicator.toggle()
            }
            Button {
                id: stop
                objectName: "automationBannerStop"
                flat: true
                text: indicator.stopLabel
                contentItem: PlainText { text: stop.text; color: "#FF1565C0"; font.weight: Font.Medium; wrapMode: Text.NoWrap }
                onClicked: indicator.stop()
            }
        }
    }
}
