import QtQuick 2.15
import QtGraphicalEffects 1.14
import Tessaro.QML_Interface 1.0
import "../Utilities"

// An image drawn in the foreground colour.
Item {
    property alias source: image.source

    Image {
        id: image

        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        mipmap: true
        visible: false
        // Drawn off the scene's thread: a page with icons is made without
        // waiting for them, and fades in long after they are ready.
        asynchronous: true
    }

    ColorOverlay {
        anchors.fill: image
        source: image
        color: QML_Interface.settings["Foreground Color"]

        HoverFader {}
    }
}
