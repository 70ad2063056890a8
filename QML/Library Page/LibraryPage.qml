import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../General"

// The search field above artists, the selected artist's albums and the
// selected album's tracks side by side, with the footer player along the
// bottom.
Page {
    id: libraryPage

    // Keys the scene passes on while no text field has them: Ctrl+F or a
    // typed character goes to the search field, Escape empties it.
    function takeKey(event) {
        const modifiers = event.modifiers & ~Qt.KeypadModifier
        if (modifiers === Qt.ControlModifier && event.key === Qt.Key_F) {
            searchField.forceActiveFocus()
            searchField.selectAll()
            return true
        }
        if (event.key === Qt.Key_Escape) {
            if (searchField.text === "")
                return false
            searchField.text = ""
            return true
        }
        // Space plays and pauses; other printable characters start a search.
        const typed = (modifiers === Qt.NoModifier || modifiers === Qt.ShiftModifier)
                      && /^[^\s\x00-\x1f\x7f]+$/.test(event.text)
        if (!typed)
            return false
        searchField.forceActiveFocus()
        searchField.insert(searchField.length, event.text)
        searchField.cursorPosition = searchField.length
        return true
    }

    // A search has put the selection and the album and track lists in place
    // by the time it announces the artist list; the columns follow at once,
    // without the fade of a click, as each key brings new lists.
    Connections {
        target: QML_Interface

        function onArtist_list_changed() {
            artistList.populateArtists()
            albumList.populateAlbums()
            trackList.populateTracks()
            trackList.positionViewAtBeginning()
        }
    }

    LFlickable {
        id: flickable

        readonly property real columnsTop: searchField.height + Style.elementGap

        height: libraryPage.height - Style.smallTileHeight
                - Style.elementGap * (libraryPage.width > Style.minimumPageSize ? 1 : 2)

        SearchField {
            id: searchField
            width: artistList.width
        }

        ArtistList {
            id: artistList
            objectName: "artistList"
            anchors.left: parent.left
            y: flickable.columnsTop
            height: flickable.height - y
        }
        AlbumList {
            id: albumList
            objectName: "albumList"
            anchors.horizontalCenter: parent.horizontalCenter
            y: flickable.columnsTop
            height: flickable.height - y
        }
        TrackList {
            id: trackList
            objectName: "trackList"
            anchors.right: parent.right
            y: flickable.columnsTop
            height: flickable.height - y
        }

        LText {
            objectName: "noMatches"
            anchors.horizontalCenter: artistList.horizontalCenter
            y: artistList.y + (Style.smallTileHeight - height) / 2
            text: "No matches"
            visible: QML_Interface.searchActive && !QML_Interface.searchHasMatches
        }
    }

    FooterPlayer {
        anchors.bottom: parent.bottom
    }

    Component.onCompleted: fadeIn.start()
}
