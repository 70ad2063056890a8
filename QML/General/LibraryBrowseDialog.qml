import QtQuick 2.15
import Tessaro.QML_Interface 1.0

// Picks the library folder and reloads the library from it.
LFileDialog {
    title: "Select Library Folder"
    selectFolder: true
    selectionCallback: function(folder) {
        QML_Interface.setSetting("Library Directory", folder + "/");
        main.loadPage("Loading");
    }
}
