import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import "../General"
import ".."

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

    // How many files have been read, and of how many once that is known;
    // empty (and so unseen) during a load that ends quickly.
    LText {
        id: progress

        objectName: "loadingProgress"
        anchors.top: prompt.bottom
        anchors.topMargin: Style.textGap
        anchors.horizontalCenter: prompt.horizontalCenter
        text: QML_Loading_Progress.text
    }
}
