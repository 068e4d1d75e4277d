// One of the toolbar's items over its model (ToolbarButtonModel or ToolbarSubmenuButton in
// C++): nothing while the model is absent or not visible, else the toolbar's icon button in
// the model's look; a press goes to the model with the pressed button, under which a
// drop-down opens.
import QtQuick

Item {
    id: item
    property QtObject look
    property QtObject model
    readonly property bool shown: model !== null && model.visible
    implicitWidth: shown ? button.implicitWidth : 0
    implicitHeight: shown ? button.implicitHeight : 0
    width: implicitWidth
    height: implicitHeight
    visible: shown
    ToolbarIconButton {
        id: button
        objectName: item.objectName + ":button"
        visible: item.shown
        look: item.look
        icon: item.model ? item.model.icon : ""
        tooltip: item.model ? item.model.tooltip : ""
        color: item.model ? item.model.color : "transparent"
        hoverColor: item.model ? item.model.hoverColor : "transparent"
        onPressed: if (item.model) item.model.press(button)
    }
}
