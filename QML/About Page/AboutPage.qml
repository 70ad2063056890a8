import QtQuick 2.15
import ".."
import "../General"

Page {
    Component.onCompleted: fadeIn.start()

    LText {
        objectName: "aboutText"
        anchors.centerIn: parent
        horizontalAlignment: Text.AlignHCenter
        lineHeight: Style.lineHeight
        font.letterSpacing: 1.1
        text: "Ormelin 3\n2021-9-15\nOrmelin contributors"
    }
}
