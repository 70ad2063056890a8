import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import Tessaro.QML_Interface 1.0
import ".."
import "../General"

// The queue on the left, the player in the middle, the playing track's
// processing information on the right.
Page {
    id: page

    property string pendingQueueFile: ""

    // The engine decides which file a typed name saves to (its extension
    // replaced by ".o3p", or ".o3p" added), so two names such as "Vol. 1"
    // and "Vol. 2" that end up in one file are caught here. The dialog has
    // already asked about the name exactly as typed.
    function saveQueueAs(path) {
        const target = QML_Interface.queueSaveTarget(path)
        if (target.exists && target.file !== path) {
            page.pendingQueueFile = target.file
            replaceQuestion.open()
        } else {
            QML_Interface.saveQueue(target.file)
        }
    }

    MessageDialog {
        id: replaceQuestion
        objectName: "replaceQuestion"
        title: "Save Queue"
        icon: StandardIcon.Warning
        text: page.pendingQueueFile.substring(page.pendingQueueFile.lastIndexOf("/") + 1)
              + " already exists.\nDo you want to replace it?"
        standardButtons: StandardButton.Yes | StandardButton.No
        onYes: QML_Interface.saveQueue(page.pendingQueueFile)
    }

    LFlickable {
        id: flickable

        // A save dialog: a new name may be typed, and replacing an existing
        // file is confirmed first.
        LFileDialog {
            id: saveQueueDialog
            title: "Save Queue"
            selectExisting: false
            selectionCallback: function(path) { page.saveQueueAs(path) }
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
            objectName: "player"
            anchors.left: queue.right
            anchors.leftMargin: Style.elementGap
        }

        // The information and, under it, the way the samples take to the
        // card; centred, and scrolled when a short window cannot hold both.
        Rectangle {
            id: trackInformation
            objectName: "trackInformation"
            anchors.right: parent.right
            width: (parent.width - 2 * Style.elementGap) / 3
            height: parent.height
            color: QML_Interface.settings["Background Color"]
            radius: Style.radius

            Flickable {
                id: informationFlickable
                objectName: "informationFlickable"

                anchors.fill: parent
                contentWidth: width
                contentHeight: Math.max(informationColumn.height + 2 * Style.elementGap, height)
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                clip: true

                ScrollBar.vertical: VerticalScrollbar {
                    target: informationFlickable
                }

                Column {
                    id: informationColumn

                    x: Style.elementGap
                    y: (informationFlickable.contentHeight - height) / 2
                    width: informationFlickable.width - 2 * Style.elementGap
                    spacing: Style.textGap

                    InformationText {
                        objectName: "trackInformationText"
                        text: QML_Interface.playingTrackInformation
                    }

                    InformationText {
                        objectName: "signalPathText"
                        visible: QML_Interface.playingTrackSignalPath !== "-"
                        text: QML_Interface.playingTrackSignalPath
                    }
                }
            }
        }

        Component.onCompleted: {
            queue.populateQueue()
            page.fadeIn.start()
        }
    }
}
