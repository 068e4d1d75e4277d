// The hero area of the device and assist pages: the desktop preview (the built-in
// picture until one is stored), a dark gradient that keeps white text legible, and the
// page's content centred.
import QtQuick
import Quillon.Core

Item {
    id: hero
    objectName: "vqkHero"
    // undefined: the latest stored preview; a text: that peer's.
    property var peerId: undefined
    default property alias content: holder.data
    height: 320
    clip: true
    VqkDesktopPreview {
        objectName: "heroPreview"
        anchors.fill: parent
        peerId: hero.peerId
        fallback: Component {
            Rectangle {
                objectName: "heroPicture"
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#2B4C7E" }
                    GradientStop { position: 1; color: "#5F8FC9" }
                }
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0x0E / 255, 0x19 / 255, 0x2D / 255, 0.2) }
            GradientStop { position: 1; color: Qt.rgba(0x0E / 255, 0x19 / 255, 0x2D / 255, 0.6) }
        }
    }
    Item { id: holder; anchors.fill: parent }
}
