import QtQuick 2.15
import QtQuick.Controls 2.15
import ".."
import "../Utilities"

// One column of tiles, a third of its parent's width. populate.start()
// refreshes it behind a fade.
ListView {
    id: list

    property alias populate: updater
    property var populateCallback: function() {}
    property var indexBinding: 0
    property var indexCallback: function() {}
    // When the rows are part of a longer list (a search narrowed it), the
    // index in that list of each row; null while each row is its own index.
    property var sourceIndices: null

    function sourceIndex(row) {
        return sourceIndices ? sourceIndices[row] : row;
    }

    function rowOf(index) {
        return sourceIndices ? sourceIndices.indexOf(index) : index;
    }

    width: (parent.width - 2 * Style.elementGap) / 3
    height: parent.height
    spacing: Style.elementGap
    boundsBehavior: Flickable.StopAtBounds
    // Pages and tiles also assign the index, which replaces this binding.
    currentIndex: indexBinding
    highlightFollowsCurrentItem: false
    clip: true

    ScrollBar.vertical: VerticalScrollbar {
        target: list
    }

    Updater {
        id: updater

        targetElement: list
        callback: function() {
            list.contentY = 0;
            list.populateCallback();
        }
    }
}
