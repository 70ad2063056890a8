import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import Tessaro.QML_Window 1.0

Rectangle {
    id: root
    color: QML_Interface.settings["Base Color"]

    // The library is loaded once the scene is up; the loading page takes
    // this over when it comes.
    Component.onCompleted: QML_Interface.loadLibrary()

    // Title bar strip: the page buttons and window controls come with the
    // full scene.
    Rectangle {
        id: titlebar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 30
        color: QML_Interface.settings["Background Color"]

        Text {
            anchors.centerIn: parent
            text: "Ormelin 3"
            color: QML_Interface.settings["Foreground Color"]
        }
    }
}
