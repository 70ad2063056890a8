import QtQuick 2.15
import QtQuick.Controls 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../General"

// The queue on the left, the player in the middle, the playing track's
// processing information on the right.
Page {
    id: page

    // Queue files are found again by their extension, so a name typed
    // without one gets it.
    function queueFileName(path) {
        const name = path.substring(path.lastIndexOf("/") + 1)
        return name.indexOf(".") < 0 ? path + ".o3p" : path
    }

    LFlickable {
        id: flickable

        // A save dialog: a new name may be typed, and replacing an existing
        // file is confirmed first. The widget dialog behind QtQuick.Dialogs
        // asks about the name as typed; the extension added here afterwards
        // is not covered by its question.
        LFileDialog {
            id: saveQueueDialog
            title: "Save Queue"
            selectExisting: false
            defaultSuffix: "o3p"
            selectionCallback: function(path) { QML_Interface.saveQueue(page.queueFileName(path)) }
        }

        LFileDialog {
            id: loadQueueDialog
            title: "Load Queue"
            selectionCallback: function(path) {
                QML_Interface.loadQueue(path)
                queue.populate.start()
            }
        }

        List {
            id: queue

            indexBinding: QML_Interface.queueIndex
            indexCallback: function() { QML_Interface.playQueueTrack(currentIndex) }
            populateCallback: populateQueue
            anchors.left: parent.left

            // One append for the whole queue: a single insertion instead of
            // one per entry.
            function populateQueue() {
                queueModel.clear()
                const entries = QML_Interface.queueList ? JSON.parse(QML_Interface.queueList) : null
                if (!entries)
                    return
                queueModel.append(entries.map(function(entry) {
                    return { "number": entry[0], "artist": entry[1], "album": entry[2], "track": entry[3] }
                }))
                currentIndex = indexBinding
                positionViewAtIndex(currentIndex, ListView.Beginning)
            }

            model: ListModel {
                id: queueModel
            }

            // The stripe marks the queue position, not the last click.
            delegate: Tile {
                id: tile
                height: Style.largeTileHeight
                playing: QML_Interface.queueIndex === index
                selected: playing

                TileText {
                    anchors.verticalCenter: parent.verticalCenter
                    x: tile.width * 0.1 - width / 2
                    maximumWidth: tile.width * 0.2 - 2 * Style.elementGap
                    text: number
                }
                TileText {
                    id: albumText
                    anchors.verticalCenter: parent.verticalCenter
                    x: tile.width * 0.58 - width / 2
                    maximumWidth: tile.width * 0.83 - 1.3 * Style.elementGap
                    maximumLineCount: 1
                    text: album
                }
                TileText {
                    anchors.bottom: albumText.top
                    anchors.bottomMargin: Style.textGap
                    x: tile.width * 0.58 - width / 2
                    maximumWidth: tile.width * 0.83 - 1.3 * Style.elementGap
                    maximumLineCount: 1
                    text: artist
                }
                TileText {
                    anchors.top: albumText.bottom
                    anchors.topMargin: Style.textGap
                    x: tile.width * 0.58 - width / 2
                    maximumWidth: tile.width * 0.83 - 1.3 * Style.elementGap
                    maximumLineCount: 1
                    text: track
                }

                ContextMenu {
                    content: [
                        Action {
                            text: "Remove from Queue"
                            onTriggered: {
                                QML_Interface.removeFromQueue(index)
                                queue.populate.start()
                            }
                        },
                        Action {
                            text: "Show in Explorer"
                            onTriggered: QML_Interface.showQueueTrackInExplorer(index)
                        },
                        Action {
                            text: "Clear Queue"
                            onTriggered: {
                                QML_Interface.clearQueue()
                                queue.populate.start()
                            }
                        },
                        Action {
                            text: "Shuffle Queue"
                            onTriggered: {
                                QML_Interface.shuffleQueue()
                                queue.populate.start()
                            }
                        },
                        Action {
                            text: "Save Queue"
                            onTriggered: saveQueueDialog.open()
                        },
                        Action {
                            text: "Load Queue"
                            onTriggered: loadQueueDialog.open()
                        }
                    ]
                }
            }
        }

        Player {
            id: player
            anchors.left: queue.right
            anchors.leftMargin: Style.elementGap
        }

        Rectangle {
            id: trackInformation
            anchors.right: parent.right
            width: (parent.width - 2 * Style.elementGap) / 3
            height: parent.height
            color: QML_Interface.settings["Background Color"]
            radius: Style.radius

            LText {
                anchors.centerIn: parent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                lineHeight: Style.lineHeight
                text: QML_Interface.playingTrackInformation
            }
        }

        Component.onCompleted: {
            queue.populateQueue()
            page.fadeIn.start()
        }
    }
}
