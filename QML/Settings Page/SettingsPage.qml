import QtQuick 2.15
import "../General"

// Placeholder until the page itself is written.
Page {
    Component.onCompleted: fadeIn.start()
}
