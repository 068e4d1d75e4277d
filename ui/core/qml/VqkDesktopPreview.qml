import QtQuick
import Quillon.Core

// A stored desktop preview, or `fallback` while there is none to show.
Item {
  id: root
  // undefined: the latest preview.
  property var peerId: undefined
  property Component fallback
  property int fit: DesktopPreview.Cover
  readonly property bool showing: preview.showing

  DesktopPreview {
    id: preview
    objectName: "desktopPreview"
    anchors.fill: parent
    peerId: root.peerId
    fit: root.fit
  }
  Loader {
    anchors.fill: parent
    active: !preview.showing
    sourceComponent: root.fallback
  }
}
