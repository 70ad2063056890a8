import QtQuick 2.15
import QtQuick.Controls 2.15
import Tessaro.QML_Interface 1.0
import ".."

TextField {
    FontLoader {
        id: fontLoader

        source: Style.font
    }

    height: 34
    padding: Style.elementGap
    leftPadding: Style.elementGap
    horizontalAlignment: TextInput.AlignHCenter
    font.family: fontLoader.name
    font.weight: Font.Medium
    font.pixelSize: Style.textSize
    selectByMouse: true
    color: QML_Interface.settings["Foreground Color"]
    selectionColor: QML_Interface.settings["Playing Tile Background Color"]
    selectedTextColor: QML_Interface.settings["Playing Tile Foreground Color"]

    background: Rectangle {
        color: QML_Interface.settings["Base Color"]
    }
}
