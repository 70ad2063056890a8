import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import Tessaro.QML_Window 1.0
import ".."
import "../General"
import "../Utilities"

// Replaces the system caption. The page buttons take the left 180 pixels and
// the window controls the right 75; the native window treats the strip in
// between, title included, as the caption.
Rectangle {
    id: titlebar

    width: parent.width
    height: 30
    color: QML_Interface.settings["Background Color"]

    Item {
        objectName: "pageButtons"
        height: parent.height
        visible: !QML_Interface.libraryEmpty

        PageButton {
            id: libraryButton

            anchors.left: parent.left
            text: "Library"
        }
        PageButton {
            id: playerButton

            anchors.left: libraryButton.right
            text: "Player"
        }
        PageButton {
            id: settingsButton

            anchors.left: playerButton.right
            text: "Settings"
        }
        PageButton {
            anchors.left: settingsButton.right
            text: "About"
        }
    }

    LText {
        objectName: "title"
        anchors.centerIn: parent
        text: "Ormelin 3"

        // The About page shows the name itself.
        Fader {
            trigger: main.selectedPage === "About"
            targetOpacity: 0
        }
    }

    WindowControl {
        id: exitControl

        anchors.right: parent.right

        LMouseArea {
            anchors.fill: parent
            clickCallback: function() {
                QML_Window.close();
            }
        }
    }

    WindowControl {
        id: maximizeControl

        anchors.right: exitControl.left

        LMouseArea {
            anchors.fill: parent
            clickCallback: function() {
                QML_Window.toggle_maximize();
            }
        }
    }

    WindowControl {
        anchors.right: maximizeControl.left

        LMouseArea {
            anchors.fill: parent
            clickCallback: function() {
                QML_Window.minimize();
            }
        }
    }
}
