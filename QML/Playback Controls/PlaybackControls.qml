import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import "../General"

// Previous, play/pause and next, shared by the player page and the footer of
// the library page.
Item {
    id: playbackControls

    width: childrenRect.width
    height: 30

    Icon {
        id: previousIcon
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 15
        source: "Previous.svg"

        LMouseArea {
            anchors.fill: parent
            clickCallback: function(mouse) { QML_Interface.previous() }
        }
    }

    Icon {
        id: playPauseIcon

        property bool playing: QML_Interface.playing

        anchors.left: previousIcon.right
        anchors.leftMargin: 30
        anchors.verticalCenter: parent.verticalCenter
        width: 26
        height: 30
        source: playing ? "Pause.svg" : "Play.svg"

        LMouseArea {
            anchors.fill: parent
            clickCallback: function(mouse) {
                if (playPauseIcon.playing)
                    QML_Interface.pause()
                else
                    QML_Interface.play()
            }
        }
    }

    Icon {
        id: nextIcon
        anchors.left: playPauseIcon.right
        anchors.leftMargin: 30
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 15
        source: "Next.svg"

        LMouseArea {
            anchors.fill: parent
            clickCallback: function(mouse) { QML_Interface.next() }
        }
    }
}
