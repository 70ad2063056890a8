import QtQuick 2.15
import QtQuick.Controls 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../General"

List {
    id: trackList

    // A search refills the column at every key: tiles recycled rather than
    // made anew keep that to a few milliseconds.
    reuseItems: true

    populateCallback: populateTracks
    // A click on a track plays the library from that track on.
    indexCallback: function() {
        QML_Interface.playLibraryTrack(sourceIndex(currentIndex))
    }

    function populateTracks() {
        trackModel.clear()
        sourceIndices = QML_Interface.trackListIndices ? JSON.parse(QML_Interface.trackListIndices) : null
        const tracks = QML_Interface.trackList ? JSON.parse(QML_Interface.trackList) : null
        if (tracks)
            trackModel.append(tracks.map(function(entry) {
                return { "disc": entry[0], "number": entry[1], "track": entry[2], "length": entry[3] }
            }))
    }

    // Discs after the first carry their number in front of the track's.
    function numberText(disc, number) {
        return disc !== "" && parseInt(disc) > 1 ? disc + " - " + number : number
    }

    model: ListModel {
        id: trackModel
    }

    delegate: Tile {
        id: tile
        selected: false
        playing: QML_Interface.playingArtistIndex === QML_Interface.selectedArtistIndex
                 && QML_Interface.playingAlbumIndex === QML_Interface.selectedAlbumIndex
                 && QML_Interface.playingTrackIndex === trackList.sourceIndex(index)

        TileText {
            anchors.verticalCenter: parent.verticalCenter
            x: tile.width * 0.1 - width / 2
            maximumWidth: tile.width * 0.2 - 2 * Style.elementGap
            text: trackList.numberText(disc, number)
        }
        TileText {
            anchors.verticalCenter: parent.verticalCenter
            x: tile.width * 0.5 - width / 2
            maximumWidth: tile.width * 0.65 - Style.elementGap
            text: track
        }
        TileText {
            anchors.verticalCenter: parent.verticalCenter
            x: tile.width * 0.9 - width / 2
            maximumWidth: tile.width * 0.2 - 2 * Style.elementGap
            text: length
        }

        ContextMenu {
            content: [
                Action {
                    text: "Add to Queue"
                    onTriggered: QML_Interface.addTrackToQueue(trackList.sourceIndex(index))
                },
                Action {
                    text: "Play Solo"
                    onTriggered: QML_Interface.playTrackSolo(trackList.sourceIndex(index))
                },
                Action {
                    text: "Show in Explorer"
                    onTriggered: QML_Interface.showLibraryTrackInExplorer(trackList.sourceIndex(index))
                }
            ]
        }
    }

    Component.onCompleted: populateTracks()
}
