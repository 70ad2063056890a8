import QtQuick 2.15
import QtGraphicalEffects 1.14
import ".."

// A cover image with rounded corners; invisible without a path.
Image {
    id: albumArt

    property string imageSource: ""

    // "file://" + "/home/a b/#1/cover.jpg" -> "file:///home/a%20b/%231/cover.jpg".
    // Each folder name is escaped on its own, or a "#" would start a fragment
    // and a "%" would be read as an escape.
    function fileUrl(path) {
        return "file://" + path.split("/").map(encodeURIComponent).join("/");
    }

    fillMode: Image.PreserveAspectCrop
    visible: imageSource !== ""
    source: imageSource !== "" ? fileUrl(imageSource) : ""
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
