import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import "../General"

// Reads the library, then moves on to the setup page (no library) or back to
// the page the user was on.
Page {
    id: loadingPage

    property bool loading: QML_Interface.loading

    onLoadingChanged: {
        if (loading)
            return;
        if (QML_Interface.libraryEmpty)
            main.loadPage("Setup");
        else
            main.loadPage(main.previousPage !== "" ? main.previousPage : "Library");
    }
    Component.onCompleted: {
        fadeIn.start();
        QML_Interface.loadLibrary();
    }

    LText {
        id: prompt

        anchors.centerIn: parent
        text: "Loading"
    }
}
