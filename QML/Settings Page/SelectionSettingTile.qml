import QtQuick 2.15
import Tessaro.QML_Interface 1.0

// A row whose value is picked from a list with a tumbler.
SettingTile {
    id: settingTile

    property alias model: tumbler.model
    property alias tumbler: tumbler
    // Stays true until the stored value has been found in the list, so that
    // showing the page never stores anything, and a stored value the list
    // does not hold is never replaced.
    property bool initializing: true

    SettingTumbler {
        id: tumbler

        // Only a turn by mouse or wheel stores the choice; keyboard focus
        // means the tumbler is being moved from code.
        onCurrentIndexChanged: {
            if (!activeFocus && !settingTile.initializing)
                QML_Interface.setSetting(settingTile.name, model[currentIndex])
        }
    }

    Component.onCompleted: {
        const stored = QML_Interface.settings[name]
        for (let i = 0; i < model.length; ++i) {
            if (model[i] === stored) {
                // The view follows the current index into the middle row.
                tumbler.currentIndex = i
                initializing = false
            }
        }
    }
}
