import QtQuick 2.15
import QtGraphicalEffects 1.14
import ".."

// A cover image with rounded corners; invisible without one.
Image {
    id: albumArt

    // The cover as the engine gives it: a file URL whose path bytes are
    // percent-encoded ("file:///music/Caf%E9/cover.jpg"), or empty.
    property string imageSource: ""

    // Qt 5 opens local files by names held as text, which cannot name a
    // folder that is not UTF-8; the engine's "cover" image provider reads
    // the bytes the URL names.
    readonly property string scheme: "file://"

    fillMode: Image.PreserveAspectCrop
    visible: imageSource !== ""
    source: imageSource.indexOf(scheme) === 0 ? "image://cover" + imageSource.substring(scheme.length) : ""
    mipmap: true
    layer.enabled: true

    layer.effect: OpacityMask {
        maskSource: Rectangle {
            width: albumArt.width
            height: albumArt.height
            radius: Style.radius
        }
    }
}
