import QtQuick 2.15
import QtQuick.Controls 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../General"

List {
    id: albumList

    // A search refills the column at every key: tiles recycled rather than
    // made anew keep that to a few milliseconds.
    reuseItems: true

    indexBinding: rowOf(QML_Interface.selectedAlbumIndex)
    populateCallback: populateAlbums
    indexCallback: function() {
        const chosen = sourceIndex(currentIndex)
        if (QML_Interface.selectedAlbumIndex === chosen)
            return
        QML_Interface.selectedAlbumIndex = chosen
        trackList.populate.start()
    }

    // One append for the whole list: a single insertion instead of one per
    // album.
    function populateAlbums() {
        albumModel.clear()
        sourceIndices = QML_Interface.albumListIndices ? JSON.parse(QML_Interface.albumListIndices) : null
        const albums = QML_Interface.albumList ? JSON.parse(QML_Interface.albumList) : null
        if (albums)
            albumModel.append(albums.map(function(entry) {
                return { "image": entry[0], "year": entry[1], "album": entry[2] }
            }))
        currentIndex = indexBinding
        positionViewAtIndex(currentIndex, ListView.Beginning)
    }

    model: ListModel {
        id: albumModel
    }

    delegate: Tile {
        id: tile
        height: Style.largeTileHeight
        playing: QML_Interface.playingArtistIndex === QML_Interface.selectedArtistIndex
                 && QML_Interface.playingAlbumIndex === albumList.sourceIndex(index)

        AlbumArt {
            id: albumArt
            anchors.left: parent.left
            width: height
            height: tile.height
            imageSource: image
        }

        // Hands the tile's states on to the two texts.
        Item {
            id: textBlock
            property bool playing: tile.playing
            property bool selected: tile.selected
            x: albumArt.visible ? albumArt.width : 0
            width: tile.width - x
            height: yearText.height + Style.textGap + albumText.height
            y: (tile.height - height) / 2

            TileText {
                id: yearText
                anchors.horizontalCenter: parent.horizontalCenter
                maximumWidth: textBlock.width - 2 * Style.elementGap
                text: year
            }
            TileText {
                id: albumText
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: yearText.bottom
                anchors.topMargin: Style.textGap
                maximumWidth: textBlock.width - 2 * Style.elementGap
                text: album
            }
        }

        ContextMenu {
            content: [
                Action {
                    text: "Add to Queue"
                    onTriggered: QML_Interface.addAlbumToQueue(albumList.sourceIndex(index))
                },
                Action {
                    text: "Play Solo"
                    onTriggered: QML_Interface.playAlbumSolo(albumList.sourceIndex(index))
                }
            ]
        }
    }

    Component.onCompleted: populateAlbums()
}
