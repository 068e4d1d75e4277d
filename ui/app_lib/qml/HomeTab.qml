// The main window's Home tab.
import QtQuick
import Quillon.Home

DesktopHomePage {}
