import QtQuick 2.15
import QtQuick.Controls 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../General"

List {
    id: artistList

    indexBinding: QML_Interface.selectedArtistIndex
    // Selecting another artist refreshes the two columns to its right.
    indexCallback: function() {
        if (QML_Interface.selectedArtistIndex === currentIndex)
            return
        QML_Interface.selectedArtistIndex = currentIndex
        albumList.populate.start()
        trackList.populate.start()
    }

    model: ListModel {
        id: artistModel
    }

    delegate: Tile {
        id: tile
        playing: QML_Interface.playingArtistIndex === index

        TileText {
            anchors.centerIn: parent
            maximumWidth: tile.width - 2 * Style.elementGap
            text: artist
        }

        ContextMenu {
            content: [
                Action {
                    text: "Add to Queue"
                    onTriggered: QML_Interface.addArtistToQueue(index)
                },
                Action {
                    text: "Play Solo"
                    onTriggered: QML_Interface.playArtistSolo(index)
                }
            ]
        }
    }

    // The artist column is filled once per page: only a library load changes
    // the artists, and a load always passes through the loading page.
    Component.onCompleted: {
        artistModel.clear()
        const names = QML_Interface.artistList ? JSON.parse(QML_Interface.artistList) : null
        if (names)
            artistModel.append(names.map(function(name) { return { "artist": name } }))
        currentIndex = indexBinding
        positionViewAtIndex(currentIndex, ListView.Beginning)
    }
}
