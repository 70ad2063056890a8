import QtQuick 2.15
import ".."
import "../General"
import "../Utilities"

// A page name in the title bar; clicking it shows that page.
LText {
    id: pageButton

    anchors.leftMargin: Style.elementGap
    anchors.verticalCenter: parent.verticalCenter

    LMouseArea {
        anchors.fill: parent
        clickCallback: function() {
            main.loadPage(pageButton.text);
        }
    }

    HoverFader {}
}
