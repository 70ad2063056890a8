import QtQuick 2.15

// The mouse area every clickable element uses: clicks are ignored while the
// scene is busy. By default a click is left unaccepted, so that a composed
// click falls through to the mouse area beneath.
MouseArea {
    property var clickCallback: function(mouse) {
        mouse.accepted = false;
    }

    onClicked: function(mouse) {
        if (main.isInteractable())
            clickCallback(mouse);
    }
}
