import QtQuick 2.15
import ".."

// Fades one target's opacity to `targetOpacity` while `trigger` is true.
// With an empty `transitionTo` only the way back is animated.
Item {
    id: fader

    property alias target: change.target
    property double targetOpacity: Style.fadeOpacity
    property int pauseDuration: 0
    property int fadeDuration: Style.generalFadeDuration
    property bool trigger: false
    property string transitionTo: "*"

    function start() {
        trigger = true;
    }

    function reset() {
        trigger = false;
    }

    states: State {
        name: "fade"
        when: fader.trigger

        PropertyChanges {
            id: change
            target: fader.parent
            opacity: fader.targetOpacity
        }
    }

    transitions: Transition {
        to: fader.transitionTo

        SequentialAnimation {
            PauseAnimation {
                duration: fader.pauseDuration
            }
            NumberAnimation {
                property: "opacity"
                duration: fader.fadeDuration
            }
        }
    }
}
