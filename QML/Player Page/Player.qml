import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../General"
import "../Playback Controls"

// The middle column of the player page: cover art above, then the title, the
// controls, the format line and the progress bar.
Rectangle {
    id: player

    width: (parent.width - 2 * Style.elementGap) / 3
    height: parent.height
    color: QML_Interface.settings["Background Color"]
    radius: Style.radius

    AlbumArt {
        id: albumArt
        anchors.right: parent.right
        width: player.width
        height: player.height / 2
        imageSource: QML_Interface.playingTrackImage
    }

    // Without art the texts and controls sit in the middle of the column.
    Item {
        id: block
        width: player.width
        height: player.height / 2 - 2 * Style.elementGap
        y: albumArt.visible ? player.height / 2 : player.height / 2 - height / 2

        WrappedText {
            anchors.horizontalCenter: parent.horizontalCenter
            y: block.height / 4 - height / 2
            maximumWidth: block.width - 2 * Style.elementGap
            text: QML_Interface.playingTrackText
        }

        PlaybackControls {
            anchors.centerIn: parent
        }

        WrappedText {
            anchors.horizontalCenter: parent.horizontalCenter
            y: block.height * 3 / 4 - height / 2
            maximumWidth: block.width - 2 * Style.elementGap
            // Why nothing plays, in place of the format, until a track starts.
            text: QML_Interface.playbackProblem !== "" ? QML_Interface.playbackProblem : QML_Interface.playingTrackFormat
        }
    }

    TrackProgressBar {
        x: Style.elementGap
        y: player.height - 2.5 * Style.elementGap
        width: player.width - 2 * Style.elementGap
    }
}
