// The Network tab's automation group: the link to the automation page when the settings
// page was given a way there (`openAutomation`), else the automation settings themselves.
import QtQuick
import Quillon.Core

Loader {
    id: group
    property var openAutomation: null
    height: item ? item.implicitHeight : 0
    sourceComponent: typeof openAutomation === "function" ? link : inline
    Component {
        id: link
        VqkAutomationSettingsLink { onOpen: group.openAutomation() }
    }
    Component {
        id: inline
        AutomationPage { objectName: "automationPage" }
    }
}
