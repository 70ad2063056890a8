import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import Tessaro.QML_Interface 1.0

// Shows the playing position and seeks when released.
Slider {
    id: slider

    property double dragPosition: 0
    property bool displayDragPosition: false
    // Device pixels the groove spans. The shown progress moves in whole
    // pixels, so an update that would not move the bar draws no new frame.
    readonly property real pixelSteps: Math.max(1, Math.round(availableWidth * Screen.devicePixelRatio))

    objectName: "progressBar"
    from: 0
    to: 1
    value: displayDragPosition ? dragPosition : Math.round(QML_Interface.progress * pixelSteps) / pixelSteps
    onMoved: dragPosition = value
    onPressedChanged: {
        if (pressed) {
            displayDragPosition = true;
        } else {
            QML_Interface.seek(dragPosition);
            releaseDelay.start();
        }
    }

    // Keeps the dragged position on screen while a playing track seeks,
    // instead of flashing back to the old progress.
    SequentialAnimation {
        id: releaseDelay

        PauseAnimation {
            duration: QML_Interface.playing ? 500 : 0
        }
        ScriptAction {
            script: slider.displayDragPosition = false
        }
    }

    background: Rectangle {
        x: slider.leftInset
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: slider.availableWidth
        height: 2
        color: QML_Interface.settings["Base Color"]

        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            color: QML_Interface.settings["Foreground Color"]
        }
    }

    handle: Rectangle {
        x: slider.leftInset + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        width: 10
        height: 10
        radius: 5
        color: QML_Interface.settings["Foreground Color"]
    }
}
