import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import Tessaro.QML_Interface 1.0
import "qrc:/QML/General"

Item {
    id: main

    property int loadCount: 0

    function incrementLoadCount() {
        loadCount += 1;
    }

    function decrementLoadCount() {
        loadCount -= 1;
    }

    function isInteractable() {
        return loadCount === 0;
    }

    width: 930
    height: 400

    Component {
        id: column

        // A third of (930 - 20) wide.
        List {
            id: list

            property int indexCalls: 0
            property var seenAtRefresh: null

            indexCallback: function() {
                indexCalls += 1;
            }
            populateCallback: function() {
                seenAtRefresh = {
                    "contentY": list.contentY,
                    "opacity": list.opacity,
                    "loadCount": main.loadCount,
                    "at": Date.now()
                };
            }
            model: 30

            delegate: Tile {
                playing: index === 3

                TileText {
                    anchors.centerIn: parent
                    maximumWidth: 200
                    text: "Row " + index
                }
            }
        }
    }

    Component {
        id: menuTile

        Rectangle {
            property alias menu: contextMenu
            property string chosen: ""

            width: 200
            height: 70

            ContextMenu {
                id: contextMenu

                content: [
                    Action {
                        text: "Play"
                        onTriggered: chosen = "Play"
                    },
                    Action {
                        text: "Add to queue"
                        onTriggered: chosen = "Add to queue"
                    }
                ]
            }
        }
    }

    Component {
        id: flickable

        Item {
            property alias area: area

            width: 600
            height: 300

            LFlickable {
                id: area
            }
        }
    }

    Component {
        id: valueSpy

        SignalSpy {
            signalName: "valueChanged"
        }
    }

    Component {
        id: progressBar

        TrackProgressBar {
            width: 300
        }
    }

    TestCase {
        name: "Lists"
        when: windowShown

        function init() {
            main.loadCount = 0;
        }

        function test_list_size_and_spacing() {
            var list = createTemporaryObject(column, main);
            compare(list.width, (930 - 20) / 3);
            compare(list.height, 400);
            compare(list.spacing, 10);
            compare(list.currentItem.height, 70);
            compare(list.currentItem.width, list.width);
        }

        function test_refresh_fades_scrolls_to_top_and_keeps_the_scene_busy_for_600_ms() {
            var list = createTemporaryObject(column, main);
            list.contentY = 300;
            var started = Date.now();
            list.populate.start();
            tryCompare(main, "loadCount", 1);
            tryVerify(function() {
                return list.seenAtRefresh !== null;
            });
            compare(list.seenAtRefresh.contentY, 0, "scrolled to the top before the callback");
            compare(list.seenAtRefresh.opacity, 0);
            compare(list.seenAtRefresh.loadCount, 1);
            verify(list.seenAtRefresh.at - started >= 280, "callback after fade and pause");
            tryCompare(main, "loadCount", 0, 3000);
            var elapsed = Date.now() - started;
            verify(elapsed >= 580, "the refresh took " + elapsed + " ms");
            compare(list.opacity, 1);
        }

        function test_tile_click_selects_and_calls_back_unless_busy() {
            var list = createTemporaryObject(column, main);
            waitForRendering(list);
            var tile = list.itemAtIndex(2);
            main.loadCount = 1;
            mouseClick(tile);
            compare(list.currentIndex, 0, "ignored while busy");
            main.loadCount = 0;
            mouseClick(tile);
            compare(list.currentIndex, 2);
            compare(list.indexCalls, 1);
            verify(tile.selected);
            verify(!list.itemAtIndex(0).selected);
        }

        function test_playing_tile_takes_the_playing_colours() {
            var list = createTemporaryObject(column, main);
            var tile = list.itemAtIndex(3);
            tryVerify(function() {
                return Qt.colorEqual(tile.color, QML_Interface.settings["Playing Tile Background Color"]);
            });
            var text = tile.children[tile.children.length - 1];
            tryVerify(function() {
                return Qt.colorEqual(text.color, QML_Interface.settings["Playing Tile Foreground Color"]);
            });
        }

        function test_vertical_scrollbar_floats_beside_the_list() {
            var list = createTemporaryObject(column, main);
            var bar = list.ScrollBar.vertical;
            compare(bar.parent, list.parent);
            compare(bar.opacity, 0);
            compare(bar.y, list.y + 10);
            compare(bar.x + bar.width, list.x + list.width - 10);
        }

        function test_context_menu_opens_even_while_busy_and_runs_the_action() {
            var tile = createTemporaryObject(menuTile, main);
            compare(findChild(tile, "menu"), null, "the menu is made when first asked for");
            main.loadCount = 1;
            mouseClick(tile, 20, 20, Qt.RightButton);
            var menu = findChild(tile, "menu");
            verify(menu !== null);
            tryCompare(menu, "opened", true);
            compare(menu.count, 2);
            compare(menu.itemAt(0).height, 40);
            compare(menu.itemAt(0).width, 150);
            var at = menu.contentItem.parent.mapToItem(tile, 0, 0);
            compare(at.x, 20, "opened at the pointer");
            compare(at.y, 20);
            var item = menu.itemAt(1);
            // The rows are laid out on the next polish.
            tryVerify(function() {
                return item.mapToItem(tile, 0, 0).y >= 60;
            });
            mouseClick(item);
            compare(tile.chosen, "Add to queue");
            tryCompare(menu, "visible", false);
            mouseClick(tile, 20, 20, Qt.LeftButton);
            compare(menu.visible, false, "the left button does not open the menu");
        }

        function test_flickable_keeps_the_minimum_width() {
            var holder = createTemporaryObject(flickable, main);
            compare(holder.area.contentWidth, 900);
            compare(holder.area.height, 280, "room for the scroll bar");
            verify(holder.area.ScrollBar.horizontal.visible);
            holder.width = 1000;
            compare(holder.area.contentWidth, 1000);
            compare(holder.area.height, 300);
            verify(!holder.area.ScrollBar.horizontal.visible);
        }

        function test_progress_bar_shows_progress_and_the_drag_while_pressed() {
            var bar = createTemporaryObject(progressBar, main);
            QML_Interface.progress = 0.25;
            compare(bar.value, 0.25);
            mousePress(bar, bar.width * 0.75, bar.height / 2);
            verify(bar.displayDragPosition);
            verify(Math.abs(bar.value - 0.75) < 0.05, "shows the dragged position: " + bar.value);
            mouseRelease(bar, bar.width * 0.75, bar.height / 2);
            // Not playing: the real progress returns without a wait.
            tryCompare(bar, "displayDragPosition", false);
            compare(bar.value, 0.25);
        }

        // A progress update that would move the bar by less than a device
        // pixel changes nothing on screen, so it must not draw a frame; the
        // bar still stays within half a pixel of the music.
        function test_progress_bar_moves_in_whole_device_pixels() {
            var bar = createTemporaryObject(progressBar, main);
            var steps = bar.pixelSteps;
            verify(steps >= bar.availableWidth && steps > 100, "steps: " + steps);
            var moves = createTemporaryObject(valueSpy, main, {"target": bar});
            QML_Interface.progress = 0.5;
            var shown = bar.value;
            moves.clear();
            QML_Interface.progress = 0.5 + 0.3 / steps;
            compare(moves.count, 0, "a third of a pixel leaves the bar where it is");
            compare(bar.value, shown);
            QML_Interface.progress = 0.5 + 1 / steps;
            compare(moves.count, 1, "a whole pixel moves it");
            for (var progress = 0; progress <= 1; progress += 0.0137) {
                QML_Interface.progress = progress;
                verify(Math.abs(bar.value - QML_Interface.progress) <= 0.5 / steps + 1e-6,
                    "progress " + QML_Interface.progress + " shown as " + bar.value);
            }
            QML_Interface.progress = 1;
            compare(bar.value, 1);
        }

        function test_progress_bar_keeps_the_drag_while_a_playing_track_seeks() {
            var bar = createTemporaryObject(progressBar, main);
            QML_Interface.progress = 0.25;
            QML_Interface.playing = true;
            mousePress(bar, bar.width * 0.75, bar.height / 2);
            mouseRelease(bar, bar.width * 0.75, bar.height / 2);
            verify(bar.displayDragPosition, "the dragged position stays up");
            tryCompare(bar, "displayDragPosition", false, 3000);
            QML_Interface.playing = false;
            compare(bar.value, 0.25);
        }
    }
}
