import QtQuick 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../Utilities"

// The base of every list row: rounded, with a stripe at the right edge while
// selected and a highlighted background while playing.
Rectangle {
    id: tile

    property bool selected: ListView.view !== null && ListView.view.currentIndex === index
    property bool playing: false

    implicitWidth: ListView.view !== null ? ListView.view.width : 0
    implicitHeight: Style.smallTileHeight
    color: QML_Interface.settings["Background Color"]
    radius: Style.radius
    layer.enabled: true

    // A view that recycles its tiles keeps the ones it does not need aside,
    // and those were seen still drawn there, layered as they are: they are
    // hidden until they are used again.
    ListView.onPooled: visible = false
    ListView.onReused: visible = true

    // Only the right half of a rounded rectangle shows, so the stripe follows
    // the tile's rounded right corners.
    Item {
        id: stripe

        x: tile.width - width
        width: Style.radius
        height: tile.height
        visible: tile.selected
        opacity: 0
        clip: true

        Rectangle {
            x: -Style.radius
            width: 2 * Style.radius
            height: parent.height
            radius: Style.radius
            color: tile.playing ? QML_Interface.settings["Playing Tile Foreground Color"] : QML_Interface.settings["Selected Tile Foreground Color"]
        }

        Fader {
            target: stripe
            trigger: stripe.visible
            targetOpacity: 1
        }
    }

    LMouseArea {
        anchors.fill: parent
        clickCallback: function() {
            tile.ListView.view.currentIndex = index;
            tile.ListView.view.indexCallback();
        }
    }

    Highlighter {
        trigger: tile.playing
        color: QML_Interface.settings["Playing Tile Background Color"]
    }
}
