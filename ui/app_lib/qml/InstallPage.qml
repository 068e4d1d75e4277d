// The install window's page.
import QtQuick
import Quillon.Home

InstallPageView {}
