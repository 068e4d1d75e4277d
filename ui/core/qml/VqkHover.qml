// Hover tracking with a tap action and a tool tip (VqkHover): the content binds to
// `hovered`; the whole area takes taps when an action is given (`hasAction`), with the
// hand cursor; a tool tip text shows after a 500 ms hover, as plain text.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Item {
    id: hover
    property bool hasAction: false
    property string toolTip
    readonly property bool hovered: st.hovered
    readonly property bool pressed: st.pressed
    default property alias content: holder.data
    signal tapped()
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    VqkControlState { id: st; actionable: hover.hasAction; onTapped: hover.tapped() }
    Item { id: holder; anchors.fill: parent }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: hover.hasAction ? Qt.LeftButton : Qt.NoButton
        cursorShape: hover.hasAction ? Qt.PointingHandCursor : Qt.ArrowCursor
        onEntered: st.enter()
        onExited: st.exit()
        onPressed: st.press(mouseX, mouseY)
        onReleased: st.release()
        onCanceled: st.cancel()
        onClicked: st.tap()
    }
    ToolTip.text: hover.toolTip
    ToolTip.delay: 500
    ToolTip.visible: hover.toolTip.length > 0 && st.hovered
}
