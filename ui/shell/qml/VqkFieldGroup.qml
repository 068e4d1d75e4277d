// The rounded box that stacks the fields of an account dialog; VqkFieldSeparator goes
// between two of them.
import QtQuick
import Quillon.Core

Rectangle {
    default property alias fields: column.data
    width: parent ? parent.width : 272
    height: column.implicitHeight
    radius: 10
    color: UiCore.theme.dark ? "#3A3A3C" : "#F2F2F7"
    Column { id: column; width: parent.width }
}
