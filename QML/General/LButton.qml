import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../Utilities"

// A filled pill-shaped button.
Rectangle {
    id: button

    property var buttonCallback: function() {}
    property alias text: label.text

    width: label.width + 4 * Style.elementGap
    height: 30
    radius: height / 2
    layer.enabled: true
    color: QML_Interface.settings["Foreground Color"]

    LText {
        id: label

        anchors.centerIn: parent
        color: QML_Interface.settings["Base Color"]
    }

    LMouseArea {
        anchors.fill: parent
        clickCallback: button.buttonCallback
    }

    HoverFader {}
}
