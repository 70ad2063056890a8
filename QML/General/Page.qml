import QtQuick 2.15
import ".."
import "../Utilities"

// The root of every page. A page calls fadeIn.start() when created, which
// fades the page loader in after the loader's own fade-out.
Item {
    property alias fadeIn: fader

    layer.enabled: true

    Fader {
        id: fader

        target: pageLoader
        pauseDuration: Style.pageFadeDelay
        fadeDuration: Style.pageFadeDuration
        targetOpacity: 1
    }
}
