// A session window's page frame; the tabbed session pages come with their own issue.
import QtQuick
import Quillon.Core

Rectangle {
    color: UiCore.theme.background
}
