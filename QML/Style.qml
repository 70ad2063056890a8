pragma Singleton
import QtQuick 2.15

// Every size, gap and timing of the scene in one place. Durations are in
// milliseconds.
QtObject {
    readonly property string font: "qrc:/QML/DM Sans Medium.ttf"
    readonly property int textSize: 12
    readonly property int elementGap: 10
    readonly property int textGap: 10
    readonly property double lineHeight: 1.7
    readonly property int smallTileHeight: 70
    readonly property int largeTileHeight: smallTileHeight * 2 + elementGap
    readonly property int searchFieldHeight: 40
    readonly property int radius: 6
    readonly property int minimumPageSize: 900
    readonly property int contextMenuWidth: 150
    readonly property int contextMenuRowHeight: 40
    readonly property int generalFadeDuration: 150
    readonly property double fadeOpacity: 0.6
    readonly property int resizeFadeDelay: 300
    readonly property int resizeFadeDuration: 300
    readonly property int pageFadeDelay: generalFadeDuration
    readonly property int pageFadeDuration: generalFadeDuration
}
