// The choice of the peer's Windows session: the message, the sessions to pick one of,
// and Connect (Cancel when there is none).
import QtQuick
import Quillon.Core

MessageBoxView {
    id: box
    extra: Column {
        topPadding: 12
        Repeater {
            model: box.model.keys
            delegate: RadioEntry {
                required property int index
                required property string modelData
                objectName: "session-" + modelData
                width: parent.width
                title: box.model.names[index]
                value: modelData
                groupValue: box.model.selected
                onChanged: (v) => box.model.selected = v
            }
        }
    }
}
