// A row holding one push button (vqkButtonRow), left-aligned, with a tool tip when `tip`
// is given; without a press action the button is disabled.
import QtQuick
import QtQuick.Controls
import Quillon.Core

VqkRow {
    id: row
    property string label
    property string tip
    property bool hasPress: true
    // A fill instead of the button's own (a button that removes something); none when transparent.
    property color tint: "transparent"
    signal pressed()
    leading: VqkPushButton {
        objectName: "rowButton"
        text: row.label
        hasAction: row.hasPress
        tint: row.tint
        onTapped: row.pressed()
        HoverHandler { id: tipHover }
        ToolTip.text: row.tip
        ToolTip.delay: 500
        ToolTip.visible: row.tip.length > 0 && tipHover.hovered
    }
}
