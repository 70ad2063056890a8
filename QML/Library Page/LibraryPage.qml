import QtQuick 2.15
import ".."
import "../General"

// Artists, the selected artist's albums and the selected album's tracks side
// by side, with the footer player along the bottom.
Page {
    id: libraryPage

    LFlickable {
        id: flickable
        height: libraryPage.height - Style.smallTileHeight
                - Style.elementGap * (libraryPage.width > Style.minimumPageSize ? 1 : 2)

        ArtistList {
            id: artistList
            anchors.left: parent.left
        }
        AlbumList {
            id: albumList
            anchors.horizontalCenter: parent.horizontalCenter
        }
        TrackList {
            id: trackList
            anchors.right: parent.right
        }
    }

    FooterPlayer {
        anchors.bottom: parent.bottom
    }

    Component.onCompleted: fadeIn.start()
}
