import QtQuick 2.15
import Tessaro.QML_Interface 1.0

// The output row: the tumbler shows each output as the desktop names it and
// stores its id. The list follows outputs as they come and go; a stored
// output that is not there now is kept, and shown as nothing picked.
SettingTile {
    id: settingTile

    property var devices: QML_Interface.outputDevices
    property alias tumbler: tumbler
    // True while the tumbler is being placed on the stored output, so that
    // placing it never stores anything.
    property bool initializing: true

    function showStored() {
        initializing = true
        const stored = QML_Interface.settings[name]
        for (let i = 0; i < devices.length; ++i) {
            if (devices[i].id === stored) {
                tumbler.currentIndex = i
                initializing = false
                return
            }
        }
    }

    SettingTumbler {
        id: tumbler

        // Outputs go by long names ("Built-in Audio Analog Stereo").
        width: Math.min(260, settingTile.width * 0.45)
        model: settingTile.devices.map(device => device.description)
        // Only a turn by mouse or wheel stores the choice.
        onCurrentIndexChanged: {
            if (!activeFocus && !settingTile.initializing && currentIndex >= 0
                    && currentIndex < settingTile.devices.length)
                QML_Interface.setSetting(settingTile.name, settingTile.devices[currentIndex].id)
        }
    }

    onDevicesChanged: showStored()
    Component.onCompleted: showStored()
}
