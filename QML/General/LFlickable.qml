import QtQuick 2.15
import QtQuick.Controls 2.15
import ".."

// The sideways-scrolling area of a page: below the minimum width the content
// keeps the minimum width and a scroll bar appears underneath.
Flickable {
    id: flickable

    property int minimumWidth: Style.minimumPageSize
    property bool aboveMinimumWidth: width > minimumWidth

    width: parent.width
    height: aboveMinimumWidth ? parent.height : parent.height - 2 * Style.elementGap
    contentWidth: Math.max(parent.width, minimumWidth)
    contentHeight: height
    boundsBehavior: Flickable.StopAtBounds

    ScrollBar.horizontal: HorizontalScrollbar {}
}
