// The settings switch (VqkSwitch): the style's switch at 38 × 22 in the product blue,
// showing `value`; a toggle reports the new value and the owner decides. Without a change
// handler (`interactive` false) it shows the disabled look.
import QtQuick
import QtQuick.Controls
import Quillon.Core

Switch {
    id: control
    property bool value: false
    property bool interactive: true
    signal toggledTo(bool value)
    padding: 0
    enabled: interactive
    checked: value
    VqkTheme.desktop: true
    onToggled: {
        const v = control.checked;
        control.checked = Qt.binding(() => control.value);
        control.toggledTo(v);
    }
}
