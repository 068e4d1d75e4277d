// A session window's page frame: the selected tab's display and the window's dialogs;
// the tab bar and the session pages come with their own issue.
import QtQuick
import Quillon.Core

Rectangle {
    id: page
    color: UiCore.theme.background
    Item { id: area; objectName: "sessionArea"; anchors.fill: parent }
    DialogHost { objectName: "host"; backdrop: area }
    // Shown while an AI client controls this device, over everything else.
    AutomationBanner {}
}
