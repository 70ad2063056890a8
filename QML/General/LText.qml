import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import ".."

Text {
    FontLoader {
        id: fontLoader

        source: Style.font
    }

    font.family: fontLoader.name
    // The loaded face is the Medium weight; asking for it keeps a system
    // font of the same family but another weight from being picked instead.
    font.weight: Font.Medium
    font.pixelSize: Style.textSize
    color: QML_Interface.settings["Foreground Color"]
    elide: Text.ElideRight
}
