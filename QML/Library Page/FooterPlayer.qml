import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../General"
import "../Playback Controls"

// The playing title, the controls and the progress bar along the bottom of
// the library page; narrow footers keep only the controls.
Rectangle {
    id: footer

    property bool displayExtras: width > 800
    property real extrasWidth: width / 4

    width: parent.width
    height: Style.smallTileHeight
    color: QML_Interface.settings["Background Color"]

    WrappedText {
        anchors.verticalCenter: parent.verticalCenter
        x: footer.width / 4 - playbackControls.width / 4 - width / 2
        maximumWidth: footer.extrasWidth
        text: QML_Interface.playbackProblem !== "" ? QML_Interface.playbackProblem : QML_Interface.playingTrackText
        visible: footer.displayExtras
    }

    PlaybackControls {
        id: playbackControls
        anchors.centerIn: parent
    }

    TrackProgressBar {
        anchors.verticalCenter: parent.verticalCenter
        x: footer.width * 0.75 + playbackControls.width / 4 - width / 2
        width: footer.extrasWidth
        visible: footer.displayExtras
    }
}
