import QtQuick 2.15
import QtQuick.Controls 2.15
import Tessaro.QML_Interface 1.0
import "."
import "Titlebar"
import "Library Page"
import "About Page"
import "Utilities"

Rectangle {
    id: main

    property string previousPage: ""
    property string selectedPage: ""
    property int loadCount: 0

    function incrementLoadCount() {
        loadCount += 1;
    }

    function decrementLoadCount() {
        loadCount -= 1;
    }

    function isInteractable() {
        return loadCount === 0;
    }

    // previousPage remembers the last ordinary page, so that loading ends
    // where the user was.
    function loadPage(newPage) {
        if (!isInteractable() || newPage === selectedPage)
            return;
        if (selectedPage !== "Loading" && selectedPage !== "Setup")
            previousPage = selectedPage;
        selectedPage = newPage;
        pageLoader.load.start();
    }

    color: QML_Interface.settings["Base Color"]
    Component.onCompleted: loadPage("Loading")

    Rectangle {
        id: windowContent

        anchors.fill: parent
        color: "transparent"

        Titlebar {}

        Loader {
            id: pageLoader

            property alias load: load

            objectName: "pageLoader"
            y: 30 + Style.elementGap
            width: parent.width
            height: main.height - 30 - Style.elementGap

            Updater {
                id: load

                targetElement: pageLoader
                fadeDuration: Style.pageFadeDuration
                fadePauseDuration: Style.pageFadeDelay
                fadeIn: false
                // The new page fades the loader back in itself (Page).
                callback: function() {
                    pageLoader.source = Qt.resolvedUrl(main.selectedPage + " Page/" + main.selectedPage + "Page.qml");
                }
            }
        }
    }

    // While the window host collapses the scene to zero width the content is
    // hidden at once; it comes back after a pause.
    Fader {
        target: windowContent
        trigger: main.width === 0
        transitionTo: ""
        targetOpacity: 0
        pauseDuration: Style.resizeFadeDelay
        fadeDuration: Style.resizeFadeDuration
    }
}
