import QtQuick 2.15

// A centred text of at most two lines, only as wide as it needs to be.
LText {
    id: wrappedText

    property int maximumWidth: 30
    property int defaultWidth: textMetrics.width
    property alias textMetrics: textMetrics

    width: Math.min(defaultWidth + 2, maximumWidth)
    wrapMode: Text.Wrap
    maximumLineCount: 2
    horizontalAlignment: Text.AlignHCenter

    TextMetrics {
        id: textMetrics

        text: wrappedText.text
        font: wrappedText.font
    }
}
