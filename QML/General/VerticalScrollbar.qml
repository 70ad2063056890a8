import QtQuick 2.15
import QtQuick.Controls 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../Utilities"

// A scroll bar floating inside a list's right edge, shown while the list is
// scrolled or hovered and longer than its view.
ScrollBar {
    id: scrollbar

    property var target: null

    opacity: 0

    // The list clips its children, so the bar lives beside it, in the list's
    // parent, anchored over its right edge.
    Component.onCompleted: {
        if (target === null)
            target = parent;
        parent = target.parent;
        anchors.top = target.top;
        anchors.bottom = target.bottom;
        anchors.right = target.right;
        anchors.topMargin = Style.elementGap;
        anchors.bottomMargin = Style.elementGap;
        anchors.rightMargin = Style.elementGap;
    }

    contentItem: Rectangle {
        implicitWidth: 6
        radius: width / 2
        color: QML_Interface.settings["Playing Tile Foreground Color"]
    }

    Fader {
        target: scrollbar
        trigger: scrollbar.active && scrollbar.size < 1
        targetOpacity: 1
    }
}
