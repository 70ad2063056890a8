import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../General"
import "../Utilities"

// A page name in the title bar; clicking it shows that page. While the
// library loads, the loading page is shown and leaves by itself when the
// load ends: a page built meanwhile would show the old library's lists,
// so a click then waits, as clicks do while the scene is busy.
LText {
    id: pageButton

    anchors.leftMargin: Style.elementGap
    anchors.verticalCenter: parent.verticalCenter

    LMouseArea {
        anchors.fill: parent
        clickCallback: function() {
            if (!QML_Interface.loading)
                main.loadPage(pageButton.text);
        }
    }

    HoverFader {}
}
