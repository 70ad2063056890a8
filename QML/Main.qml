import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import Tessaro.QML_Interface 1.0
import Tessaro.QML_Window 1.0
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

    // The keyboard: the same commands as the clicks, dropped while the scene
    // is busy (and by the interface while a track switches). A focused text
    // field keeps its keys; Escape leaves it. Keys bound to nothing here go
    // to the page shown (the library page's search). Media keys go to MPRIS.
    readonly property var pageKeys: ({
        [Qt.Key_1]: "Library",
        [Qt.Key_2]: "Player",
        [Qt.Key_3]: "Settings",
        [Qt.Key_4]: "About"
    })
    readonly property real keySeekSeconds: 5
    // Within this time of a keyboard seek the next one starts from its
    // target, as the progress may not have caught up yet.
    property int keySeekHold: 500
    property real keySeekTarget: 0

    function textFieldFocused() {
        var item = Window.activeFocusItem;
        return item !== null && item.cursorPosition !== undefined;
    }

    // Not to a page on its way out or in: it is not the one the user sees.
    function pageTakesKey(event) {
        var page = pageLoader.item;
        return page !== null && !pageLoader.load.running && typeof page.takeKey === "function"
            && page.takeKey(event);
    }

    function seekBySeconds(seconds) {
        var length = QML_Interface.playingTrackLength;
        if (!QML_Interface.playing || length <= 0)
            return;
        var from = keySeekHoldTimer.running ? keySeekTarget : QML_Interface.progress;
        keySeekTarget = Math.min(1, Math.max(0, from + seconds / length));
        keySeekHoldTimer.restart();
        QML_Interface.seek(keySeekTarget);
    }

    function handleKey(event) {
        if (event.key === Qt.Key_Escape) {
            if (textFieldFocused()) {
                main.forceActiveFocus();
                event.accepted = true;
            } else if (pageTakesKey(event)) {
                event.accepted = true;
            }
            return;
        }
        var modifiers = event.modifiers & ~Qt.KeypadModifier;
        var control = modifiers === Qt.ControlModifier;
        var plain = modifiers === Qt.NoModifier;
        var seek = plain && (event.key === Qt.Key_Right || event.key === Qt.Key_Left);
        if (textFieldFocused() || (event.isAutoRepeat && !seek))
            return;
        if (plain && event.key === Qt.Key_Space) {
            event.accepted = true;
            if (isInteractable()) {
                if (QML_Interface.playing)
                    QML_Interface.pause();
                else
                    QML_Interface.play();
            }
        } else if (seek) {
            event.accepted = true;
            if (isInteractable())
                seekBySeconds(event.key === Qt.Key_Right ? keySeekSeconds : -keySeekSeconds);
        } else if (control && (event.key === Qt.Key_Right || event.key === Qt.Key_Left)) {
            event.accepted = true;
            if (isInteractable()) {
                if (event.key === Qt.Key_Right)
                    QML_Interface.next();
                else
                    QML_Interface.previous();
            }
        } else if (control && pageKeys[event.key] !== undefined) {
            event.accepted = true;
            // The page buttons show only while there is a library.
            if (!QML_Interface.libraryEmpty)
                loadPage(pageKeys[event.key]);
        } else if (control && event.key === Qt.Key_Q) {
            event.accepted = true;
            if (isInteractable())
                QML_Window.close();
        } else if (pageTakesKey(event)) {
            event.accepted = true;
        }
    }

    color: QML_Interface.settings["Base Color"]
    focus: true
    Keys.onPressed: function(event) { handleKey(event); }
    Component.onCompleted: loadPage("Loading")

    // Keys reach this item whenever no text field holds them: a control that
    // took focus with a click, or a page that went away with its focused
    // field, hands the focus back. No item has it while the window is in the
    // background; Qt gives it back to the same one later.
    Connections {
        target: main.Window.window

        function onActiveFocusItemChanged() {
            var item = main.Window.activeFocusItem;
            if (item !== null && item !== main && !main.textFieldFocused())
                main.forceActiveFocus();
        }
    }

    Timer {
        id: keySeekHoldTimer

        interval: main.keySeekHold
    }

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
