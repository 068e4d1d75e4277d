import QtQuick
import Quillon.Terminal

// One terminal tab's page: the terminal's cells on its own background, edge to edge; the
// view keeps its text padding itself.
Rectangle {
  color: "#1a1b26"
  property alias view: view
  TerminalView {
    id: view
    objectName: "terminalView"
    anchors.fill: parent
  }
}
