import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../Utilities"

// One of the three window-control circles at the right of the title bar.
Rectangle {
    id: windowControl

    width: 15
    height: width
    radius: width / 2
    color: QML_Interface.settings["Foreground Color"]
    anchors.rightMargin: Style.elementGap
    anchors.verticalCenter: parent.verticalCenter

    HoverFader {}
}
