// The dot icon of the sidebar (_GridIcon): 22 × 22, two rows of two 9-wide dots spread
// evenly, the darker blue on the diagonal.
import QtQuick

Item {
    width: 22
    height: 22
    Repeater {
        model: ["#FF5B8DEF", "#FF8AB0F5", "#FF8AB0F5", "#FF5B8DEF"]
        Rectangle {
            required property int index
            required property string modelData
            width: 9; height: 9; radius: 4.5
            // Spread evenly: equal space before, between and after.
            x: (22 - 18) / 3 + (index % 2) * (9 + (22 - 18) / 3)
            y: (22 - 18) / 3 + Math.floor(index / 2) * (9 + (22 - 18) / 3)
            color: modelData
        }
    }
}
