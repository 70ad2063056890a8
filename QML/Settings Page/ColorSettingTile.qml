import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../General"

// A colour row: the value as text, and a swatch that follows the typing.
SettingTile {
    id: settingTile

    // The colour forms Qt reads from text; anything else leaves the swatch
    // empty instead of failing the colour binding.
    function readableColor(text) {
        return /^#([\da-fA-F]{3}|[\da-fA-F]{6}|[\da-fA-F]{8}|[\da-fA-F]{9}|[\da-fA-F]{12})$/.test(text)
                ? text : "transparent"
    }

    LTextField {
        id: colorInput

        property string originalText: QML_Interface.settings[settingTile.name]

        anchors.verticalCenter: parent.verticalCenter
        x: settingTile.width * 0.75 - width / 2
        width: 80
        validator: RegularExpressionValidator {
            regularExpression: /^#([\da-fA-F]{6}|[\da-fA-F]{8})$/
        }
        text: QML_Interface.settings[settingTile.name]

        // A colour set by hand makes the theme "Custom".
        onEditingFinished: {
            if (text === originalText)
                return
            QML_Interface.setSetting(settingTile.name, text)
            themeTile.tumbler.currentIndex = themeTile.model.length - 1
        }
    }

    Rectangle {
        anchors.right: parent.right
        width: height
        height: settingTile.height
        radius: Style.radius
        color: settingTile.readableColor(colorInput.text)
    }
}
