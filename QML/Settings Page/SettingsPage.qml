import QtQuick 2.15
import QtQuick.Controls 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../General"

// Every setting but "Raw Stream", one row each, centred in the page and
// scrolled when taller than it.
Page {
    id: settingsPage

    Flickable {
        id: flickable

        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(settings.height, settingsPage.height)
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ScrollBar.vertical: VerticalScrollbar {
            target: flickable
            anchors.topMargin: 0
        }

        Column {
            id: settings
            objectName: "settingRows"

            width: settingsPage.width
            spacing: Style.elementGap
            y: height < settingsPage.height ? (settingsPage.height - height) / 2 : 0

            SettingTile {
                name: "Library Directory"

                LButton {
                    anchors.verticalCenter: parent.verticalCenter
                    x: parent.width * 0.75 - width / 2
                    text: "Browse"
                    buttonCallback: function() { browseDialog.open() }
                }
            }

            SettingTile {
                id: ignoreFolderTile
                name: "Ignore Folder"

                // A changed name rescans the library; the loading page
                // returns here.
                LTextField {
                    property string originalText: QML_Interface.settings[ignoreFolderTile.name]

                    anchors.verticalCenter: parent.verticalCenter
                    x: parent.width * 0.75 - width / 2
                    width: 80
                    text: QML_Interface.settings[ignoreFolderTile.name]
                    onEditingFinished: {
                        if (text === originalText)
                            return
                        QML_Interface.setSetting(ignoreFolderTile.name, text)
                        main.loadPage("Loading")
                    }
                }
            }

            SelectionSettingTile {
                name: "Exclusive Mode"
                model: ["On", "Off"]
            }

            SelectionSettingTile {
                name: "Gapless Playback"
                model: ["On", "Off"]
            }

            SelectionSettingTile {
                name: "Bit-Perfect"
                model: ["On", "Off"]
            }

            OutputDeviceSettingTile {
                name: "Output Device"
            }

            SelectionSettingTile {
                name: "Dithering Mode"
                model: ["Rectangular", "Triangular", "Triangular High-Pass", "Lipshitz", "Shibata",
                    "Low Shibata", "High Shibata", "F-Weighted", "Modified E-Weighted", "Improved E-Weighted"]
            }

            SelectionSettingTile {
                id: themeTile
                name: "Theme"
                model: ["Light Grey", "Navy Light", "Peppermint", "Dark Grey", "Ocean Floor", "Glowstick", "Custom"]
            }

            ColorSettingTile {
                name: "Base Color"
            }
            ColorSettingTile {
                name: "Background Color"
            }
            ColorSettingTile {
                name: "Foreground Color"
            }
            ColorSettingTile {
                name: "Playing Tile Background Color"
            }
            ColorSettingTile {
                name: "Playing Tile Foreground Color"
            }
            ColorSettingTile {
                name: "Selected Tile Foreground Color"
            }
        }
    }

    LibraryBrowseDialog {
        id: browseDialog
    }

    Component.onCompleted: fadeIn.start()
}
