import QtQuick 2.15
import "../General"

// Dims its parent while the pointer is over it. Clicks fall through to the
// mouse areas beneath.
Item {
    id: hoverFader

    property alias target: fader.target

    anchors.fill: parent

    LMouseArea {
        id: hoverArea

        anchors.fill: parent
        hoverEnabled: true
        propagateComposedEvents: true
    }

    Fader {
        id: fader

        target: hoverFader.parent
        trigger: hoverArea.containsMouse
    }
}
