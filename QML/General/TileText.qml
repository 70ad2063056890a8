import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import ".."

// Text in a tile that takes the tile's playing and selected colours.
WrappedText {
    id: wrappedText

    property bool selected: parent.selected
    property bool playing: parent.playing

    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter

    states: [
        State {
            name: "playing"
            when: wrappedText.playing

            PropertyChanges {
                target: wrappedText
                color: QML_Interface.settings["Playing Tile Foreground Color"]
            }
        },
        State {
            name: "selected"
            when: wrappedText.selected && !wrappedText.playing

            PropertyChanges {
                target: wrappedText
                color: QML_Interface.settings["Selected Tile Foreground Color"]
            }
        }
    ]

    transitions: Transition {
        ColorAnimation {
            property: "color"
            duration: Style.generalFadeDuration
        }
    }
}
