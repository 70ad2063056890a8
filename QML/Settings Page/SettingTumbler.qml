import QtQuick 2.15
import QtQuick.Controls 2.15
import ".."
import "../General"

Tumbler {
    id: tumbler

    anchors.verticalCenter: parent.verticalCenter
    x: parent.width * 0.75 - width / 2
    width: 150
    height: parent.height - Style.elementGap
    visibleItemCount: 3
    wrap: false

    contentItem: ListView {
        model: tumbler.model
        delegate: tumbler.delegate
        snapMode: ListView.SnapToItem
        boundsBehavior: Flickable.StopAtBounds
        maximumFlickVelocity: 1000
        highlightRangeMode: ListView.StrictlyEnforceRange
        preferredHighlightBegin: height / 2 - (height / 3) / 2
        preferredHighlightEnd: height / 2 + (height / 3) / 2
        clip: true
    }

    delegate: LText {
        width: tumbler.availableWidth
        text: modelData
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: 0.3 + 0.7 * Math.max(0, 1 - Math.abs(Tumbler.displacement))
    }
}
