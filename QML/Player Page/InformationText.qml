import QtQuick 2.15
import ".."
import "../General"

// One block of the information column: centred lines as wide as the
// column, a line too long for it wrapped (a long device name anywhere)
// rather than cut.
LText {
    width: parent.width
    horizontalAlignment: Text.AlignHCenter
    lineHeight: Style.lineHeight
    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
}
