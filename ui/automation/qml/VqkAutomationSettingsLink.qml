// The Network tab's short way to the automation page: one card whose Open action emits
// `open`.
import QtQuick
import Quillon.Core

VqkMcpSection {
    id: link
    objectName: "automationSettingsLink"
    signal open()
    icon: "mcp"
    title: "AI / MCP"
    subtitle: UiCore.lt("管理 AI 接入、设备授权与任务。", "Manage AI clients, access and tasks.")
    trailing: VqkMcpAction {
        objectName: "openAutomation"
        label: UiCore.lt("打开", "Open")
        onActivated: link.open()
    }
}
