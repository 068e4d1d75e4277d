import QtQuick
import QtQuick.Controls
import Quillon.Terminal

// One terminal tab's page: the terminal's cells on its own background, edge to edge (the
// view keeps its text padding itself), and a scroll bar over the scrollback.
Rectangle {
  color: "#1a1b26"
  property alias view: view
  TerminalView {
    id: view
    objectName: "terminalView"
    anchors.fill: parent
  }
  ScrollBar {
    id: bar
    objectName: "terminalScrollBar"
    readonly property int lines: Math.max(1, view.scrollExtent + view.rows)
    orientation: Qt.Vertical
    anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
    policy: view.scrollExtent > 0 ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
    size: view.rows / lines
    Binding on position { when: !bar.pressed; value: view.scrollTop / bar.lines }
    onPositionChanged: if (pressed) view.scrollTo(Math.round(position * lines))
    // The page is dark in every look: a light thumb.
    contentItem: Rectangle {
      implicitWidth: 6
      radius: 3
      color: "#c0caf5"
      opacity: bar.pressed ? 0.55 : bar.active ? 0.35 : 0
      Behavior on opacity { NumberAnimation { duration: 200 } }
    }
  }
}
