import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../General"

// The library page's search: what is typed narrows the three columns to the
// tracks it matches. Escape empties it, and the scene takes the keys back
// as it does from any field.
LTextField {
    id: searchField

    readonly property color foreground: QML_Interface.settings["Foreground Color"]

    objectName: "searchField"
    height: Style.searchFieldHeight
    horizontalAlignment: TextInput.AlignLeft
    leftPadding: Style.elementGap * 2
    rightPadding: Style.elementGap * 2
    verticalAlignment: TextInput.AlignVCenter
    placeholderText: "Search"
    placeholderTextColor: Qt.rgba(foreground.r, foreground.g, foreground.b, 0.5)

    background: Rectangle {
        color: QML_Interface.settings["Background Color"]
        radius: Style.radius
    }

    onTextChanged: QML_Interface.setSearchQuery(text)

    Keys.onEscapePressed: function(event) {
        text = ""
        // Passed on: the scene takes the focus back.
        event.accepted = false
    }

    // The query outlives the page (a visit to another page keeps the lists
    // narrowed) and a library load clears it.
    Component.onCompleted: text = QML_Interface.searchQuery

    Connections {
        target: QML_Interface

        function onSearch_query_changed() {
            if (searchField.text !== QML_Interface.searchQuery)
                searchField.text = QML_Interface.searchQuery
        }
    }
}
