// The Network tab: its card and the product shell's Wi-Fi group under the lock, then the
// automation settings, which the lock does not cover: opened from the shell (which gives
// the tab its slot) the way to its automation page, else the settings themselves.
import QtQuick
import Quillon.Core
import Quillon.Automation

SettingsCardsPage {
    id: network
    slotInLock: true
    footer: AutomationNetworkGroup {
        openAutomation: network.slot ? function() { network.page.openAutomation() } : null
    }
}
