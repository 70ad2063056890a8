import QtQuick 2.15
import QtQuick.Controls 2.15
import Tessaro.QML_Interface 1.0
import ".."
import "../Utilities"

// A right-click menu over a tile. It opens even while the scene is busy:
// only choosing an action acts, and that runs after the menu is shown.
LMouseArea {
    id: contextMenu

    property list<Action> content

    // Made on the first right-click: a list shows many tiles, and a menu
    // made with each would cost more than the tile itself.
    property Menu menu: null

    anchors.fill: parent
    acceptedButtons: Qt.RightButton

    // At the click's own position, which is the pointer's.
    onClicked: function(mouse) {
        if (menu === null)
            menu = menuComponent.createObject(contextMenu);
        menu.popup(mouse.x, mouse.y);
    }

    Component {
        id: menuComponent

        Menu {
            objectName: "menu"
            Component.onCompleted: {
                for (var i = 0; i < contextMenu.content.length; ++i)
                    addAction(contextMenu.content[i]);
            }

            background: Rectangle {
                implicitWidth: Style.contextMenuWidth
                color: QML_Interface.settings["Background Color"]
                radius: Style.radius
            }

            delegate: MenuItem {
                id: menuItem

                implicitWidth: Style.contextMenuWidth
                implicitHeight: Style.contextMenuRowHeight

                contentItem: LText {
                    text: menuItem.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: QML_Interface.settings["Foreground Color"]

                    Highlighter {
                        trigger: menuItem.highlighted
                        color: QML_Interface.settings["Playing Tile Foreground Color"]
                    }
                }

                background: Rectangle {
                    implicitWidth: Style.contextMenuWidth
                    color: QML_Interface.settings["Playing Tile Background Color"]
                    radius: Style.radius
                    opacity: 0

                    Fader {
                        trigger: menuItem.highlighted
                        targetOpacity: 1
                    }
                }
            }
        }
    }
}
