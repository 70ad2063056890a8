import QtQuick 2.15
import QtTest 1.15
import "qrc:/QML/General"
import "qrc:/QML/Utilities"

// Stands in for the main scene: the components reach `main` by name.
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

    width: 400
    height: 300

    Component {
        id: updatedBox

        Rectangle {
            id: box

            property int clicks: 0
            property var seenAtCallback: null
            property alias updater: updater

            width: 100
            height: 100
            color: "green"

            LMouseArea {
                anchors.fill: parent
                clickCallback: function() {
                    box.clicks += 1;
                }
            }

            Updater {
                id: updater

                targetElement: box
                callback: function() {
                    box.seenAtCallback = {
                        "opacity": box.opacity,
                        "loadCount": main.loadCount
                    };
                }
            }
        }
    }

    Component {
        id: fadedBox

        Rectangle {
            property alias fader: fader

            width: 50
            height: 50

            Fader {
                id: fader
            }
        }
    }

    Component {
        id: highlightedBox

        Rectangle {
            property alias highlighter: highlighter

            width: 50
            height: 50
            color: "#000000"

            Highlighter {
                id: highlighter

                color: "#00FF00"
            }
        }
    }

    Component {
        id: hoveredClickable

        Rectangle {
            id: clickable

            property int clicks: 0

            width: 100
            height: 100
            color: "blue"

            LMouseArea {
                anchors.fill: parent
                clickCallback: function() {
                    clickable.clicks += 1;
                }
            }

            HoverFader {}
        }
    }

    TestCase {
        name: "Utilities"
        when: windowShown

        function init() {
            main.loadCount = 0;
        }

        function test_updater_keeps_the_scene_busy_and_ignores_clicks() {
            var box = createTemporaryObject(updatedBox, main);
            box.updater.start();
            tryCompare(main, "loadCount", 1);
            mouseClick(box);
            compare(box.clicks, 0, "a click during the update is ignored");
            tryVerify(function() {
                return box.seenAtCallback !== null;
            });
            compare(box.seenAtCallback.opacity, 0, "faded out before the callback");
            compare(box.seenAtCallback.loadCount, 1);
            tryCompare(main, "loadCount", 0, 3000);
            compare(box.opacity, 1, "faded back in");
            mouseClick(box);
            compare(box.clicks, 1, "clicks count again afterwards");
        }

        function test_updater_without_fade_in_leaves_the_target_transparent() {
            var box = createTemporaryObject(updatedBox, main);
            box.updater.fadeIn = false;
            box.updater.start();
            tryVerify(function() {
                return box.seenAtCallback !== null;
            });
            tryCompare(main, "loadCount", 0, 3000);
            compare(box.opacity, 0);
        }

        function test_updater_stopped_early_gives_the_load_count_back() {
            var box = createTemporaryObject(updatedBox, main);
            box.updater.start();
            tryCompare(main, "loadCount", 1);
            box.updater.stop();
            compare(main.loadCount, 0);
            verify(main.isInteractable());
        }

        function test_updater_destroyed_early_gives_the_load_count_back() {
            var box = createTemporaryObject(updatedBox, main);
            box.updater.start();
            tryCompare(main, "loadCount", 1);
            box.destroy();
            tryCompare(main, "loadCount", 0);
        }

        function test_hover_fader_dims_and_lets_the_click_through() {
            var clickable = createTemporaryObject(hoveredClickable, main);
            mouseMove(clickable, 50, 50);
            tryCompare(clickable, "opacity", 0.6);
            mouseClick(clickable);
            compare(clickable.clicks, 1, "the mouse area beneath got the click");
            mouseMove(main, 300, 250);
            tryCompare(clickable, "opacity", 1);
        }

        function test_fader_runs_both_ways_by_default() {
            var box = createTemporaryObject(fadedBox, main);
            box.fader.start();
            verify(box.opacity > 0.6, "the fade into the state is animated");
            tryCompare(box, "opacity", 0.6);
            box.fader.reset();
            tryCompare(box, "opacity", 1);
        }

        function test_fader_with_empty_transition_only_animates_the_way_back() {
            var box = createTemporaryObject(fadedBox, main);
            box.fader.transitionTo = "";
            box.fader.targetOpacity = 0;
            box.fader.pauseDuration = 200;
            box.fader.start();
            compare(box.opacity, 0, "the change into the state is immediate");
            box.fader.reset();
            compare(box.opacity, 0, "the way back waits for its pause");
            tryCompare(box, "opacity", 1);
        }

        function test_highlighter_recolours_while_triggered() {
            var box = createTemporaryObject(highlightedBox, main);
            box.highlighter.trigger = true;
            tryVerify(function() {
                return Qt.colorEqual(box.color, "#00FF00");
            });
            box.highlighter.trigger = false;
            tryVerify(function() {
                return Qt.colorEqual(box.color, "#000000");
            });
        }
    }
}
