import QtQuick 2.15
import QtQuick.Controls 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../General"

List {
    id: artistList

    // A search refills the column at every key: tiles recycled rather than
    // made anew keep that to a few milliseconds.
    reuseItems: true

    indexBinding: rowOf(QML_Interface.selectedArtistIndex)
    // Selecting another artist refreshes the two columns to its right.
    indexCallback: function() {
        const chosen = sourceIndex(currentIndex)
        if (QML_Interface.selectedArtistIndex === chosen)
            return
        QML_Interface.selectedArtistIndex = chosen
        albumList.populate.start()
        trackList.populate.start()
    }

    // One append for the whole list: a single insertion instead of one per
    // artist.
    function populateArtists() {
        artistModel.clear()
        sourceIndices = QML_Interface.artistListIndices ? JSON.parse(QML_Interface.artistListIndices) : null
        const names = QML_Interface.artistList ? JSON.parse(QML_Interface.artistList) : null
        if (names)
            artistModel.append(names.map(function(name) { return { "artist": name } }))
        currentIndex = indexBinding
        positionViewAtIndex(currentIndex, ListView.Beginning)
    }

    model: ListModel {
        id: artistModel
    }

    delegate: Tile {
        id: tile
        playing: QML_Interface.playingArtistIndex === artistList.sourceIndex(index)

        TileText {
            anchors.centerIn: parent
            maximumWidth: tile.width - 2 * Style.elementGap
            text: artist
        }

        ContextMenu {
            content: [
                Action {
                    text: "Add to Queue"
                    onTriggered: QML_Interface.addArtistToQueue(artistList.sourceIndex(index))
                },
                Action {
                    text: "Play Solo"
                    onTriggered: QML_Interface.playArtistSolo(artistList.sourceIndex(index))
                }
            ]
        }
    }

    // The artist column is filled when the page is made and again when a
    // search changes the artists (the page does that).
    Component.onCompleted: populateArtists()
}
