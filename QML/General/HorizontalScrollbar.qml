import QtQuick 2.15
import QtQuick.Controls 2.15
import Tessaro.QML_Interface 1.0
import ".."

ScrollBar {
    id: scrollbar

    anchors.bottom: parent.bottom
    anchors.bottomMargin: -1.5 * Style.elementGap
    visible: size < 1

    contentItem: Rectangle {
        implicitHeight: 6
        radius: height / 2
        color: QML_Interface.settings["Playing Tile Foreground Color"]
    }
}
