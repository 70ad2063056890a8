import QtQuick 2.15
import ".."
import "../Utilities"

// The root of every page. A page calls fadeIn.start() when created, which
// fades the page loader in after the loader's own fade-out.
Item {
    property alias fadeIn: fader

    // The layer makes the page fade as one picture (overlapping tiles would
    // show through each other otherwise). Only a fade needs it: kept on, it
    // re-renders the whole page offscreen for every change, such as each
    // step of the progress bar while a track plays. Nor is one needed while
    // the page is not seen at all, just made and waiting to fade in.
    layer.enabled: pageLoader.opacity > 0 && pageLoader.opacity < 1

    Fader {
        id: fader

        target: pageLoader
        pauseDuration: Style.pageFadeDelay
        fadeDuration: Style.pageFadeDuration
        targetOpacity: 1
    }
}
