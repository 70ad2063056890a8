import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../General"

// One row of the settings page: the name at a quarter of the width, the
// control (added by the user of the row) centred at three quarters.
Rectangle {
    id: settingTile

    property alias name: label.text

    anchors.horizontalCenter: parent.horizontalCenter
    width: Math.max(parent.width / 2, 500)
    height: Style.smallTileHeight
    color: QML_Interface.settings["Background Color"]
    radius: Style.radius

    LText {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        x: settingTile.width * 0.25 - width / 2
    }
}
