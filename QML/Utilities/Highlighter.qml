import QtQuick 2.15
import ".."

// Recolours a target while `trigger` is true.
Item {
    id: highlighter

    property var target: parent
    property bool trigger: false
    property color color: "#FF0000"

    states: State {
        name: "highlighted"
        when: highlighter.trigger

        PropertyChanges {
            target: highlighter.target
            color: highlighter.color
        }
    }

    transitions: Transition {
        ColorAnimation {
            target: highlighter.target
            property: "color"
            duration: Style.generalFadeDuration
        }
    }
}
