import QtQuick 2.15
import QtQuick.Dialogs 1.3

// A file dialog that hands its choice on as a local path.
FileDialog {
    id: fileDialog

    property var selectionCallback: function(path) {}

    // "file:///home/a%20b" -> "/home/a b". The whole "file://" goes (the
    // path keeps its leading "/"), then the percent escapes are decoded, so
    // "#", "%", "?" and non-ASCII names come back exactly.
    function localPath(url) {
        var text = url.toString();
        if (text.indexOf("file://") === 0)
            text = text.substring("file://".length);
        return decodeURIComponent(text);
    }

    function handOn(url) {
        selectionCallback(localPath(url));
    }

    // The widget dialog ignores a folder set before it is first shown, so
    // the start folder is set each time it opens.
    onVisibleChanged: {
        if (visible)
            folder = shortcuts.home;
    }
    onAccepted: handOn(fileUrl)
}
