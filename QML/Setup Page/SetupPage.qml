import QtQuick 2.15
import ".."
import "../General"

// Asks for the music folder while there is no library.
Page {
    Component.onCompleted: fadeIn.start()

    Item {
        anchors.centerIn: parent
        width: parent.width
        height: childrenRect.height

        LText {
            id: prompt

            anchors.horizontalCenter: parent.horizontalCenter
            text: "Please select your music library folder."
        }

        LButton {
            objectName: "browseButton"
            anchors.top: prompt.bottom
            anchors.topMargin: Style.elementGap
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Browse"
            buttonCallback: function() {
                browseDialog.open();
            }
        }

        LibraryBrowseDialog {
            id: browseDialog

            objectName: "browseDialog"
        }
    }
}
