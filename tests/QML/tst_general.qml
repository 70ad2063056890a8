import QtQuick 2.15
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

    width: 500
    height: 400

    Component {
        id: wrappedText

        WrappedText {}
    }

    Component {
        id: button

        LButton {
            property int clicks: 0

            text: "Browse"
            buttonCallback: function() {
                clicks += 1;
            }
        }
    }

    Component {
        id: framedAlbumArt

        // A green frame shows through the rounded corners.
        Rectangle {
            property alias art: art

            width: 100
            height: 100
            color: "#00FF00"

            AlbumArt {
                id: art

                anchors.fill: parent
            }
        }
    }

    Component {
        id: icon

        Icon {
            width: 32
            height: 32
        }
    }

    TestCase {
        name: "General"
        when: windowShown

        function test_text_uses_the_loaded_medium_face() {
            var text = createTemporaryObject(wrappedText, main, {
                "text": "Ormelin"
            });
            compare(text.fontInfo.family, "DM Sans");
            compare(text.fontInfo.styleName, "Medium");
            compare(text.font.pixelSize, 12);
            verify(Qt.colorEqual(text.color, QML_Interface.settings["Foreground Color"]));
        }

        function test_wrapped_text_width_rule_data() {
            return [{
                "tag": "short text is two pixels wider than itself",
                "text": "Abbey Road",
                "maximumWidth": 300,
                "lines": 1
            }, {
                "tag": "long text wraps onto two lines and is elided",
                "text": "The Rise and Fall of Ziggy Stardust and the Spiders from Mars, remastered deluxe edition",
                "maximumWidth": 80,
                "lines": 2
            }];
        }

        function test_wrapped_text_width_rule(data) {
            var text = createTemporaryObject(wrappedText, main, {
                "text": data.text,
                "maximumWidth": data.maximumWidth
            });
            verify(Math.abs(text.defaultWidth - text.textMetrics.width) < 1);
            compare(text.width, Math.min(text.defaultWidth + 2, data.maximumWidth));
            compare(text.lineCount, data.lines);
            compare(text.truncated, data.lines === 2);
        }

        function test_wrapped_text_default_maximum_is_30() {
            var text = createTemporaryObject(wrappedText, main, {
                "text": "Something long"
            });
            compare(text.width, 30);
        }

        function test_button_click_passes_the_hover_fader_unless_busy() {
            var pill = createTemporaryObject(button, main);
            compare(pill.height, 30);
            compare(pill.radius, 15);
            verify(pill.width > 40);
            mouseMove(pill, pill.width / 2, 15);
            tryCompare(pill, "opacity", 0.6);
            mouseClick(pill);
            compare(pill.clicks, 1);
            main.loadCount = 1;
            mouseClick(pill);
            main.loadCount = 0;
            compare(pill.clicks, 1, "ignored while the scene is busy");
        }

        function test_album_art_without_a_path_is_invisible_and_loads_nothing() {
            var frame = createTemporaryObject(framedAlbumArt, main);
            verify(!frame.art.visible);
            compare(frame.art.source.toString(), "");
            compare(frame.art.status, Image.Null);
        }

        function test_album_art_shows_a_cover_from_any_folder_name_data() {
            return [{
                "tag": "hash, percent, question mark and non-ASCII",
                "folder": "Art #1 50% ?/M\u00ff Cover",
                "latin1": false,
                "escaped": "/Art%20%231%2050%25%20%3F/M%C3%BF%20Cover/"
            }, {
                "tag": "a folder name that is not UTF-8",
                "folder": "Caf\u00e9",
                "latin1": true,
                "escaped": "/Caf%E9/"
            }];
        }

        function test_album_art_shows_a_cover_from_any_folder_name(data) {
            var url = fixture.writeCover(data.folder, data.latin1, "#FF0000", 64);
            verify(url.indexOf(data.escaped + "cover.png") > 0, url);
            var frame = createTemporaryObject(framedAlbumArt, main);
            frame.art.imageSource = url;
            verify(frame.art.visible);
            tryCompare(frame.art, "status", Image.Ready);
            compare(frame.art.sourceSize.width, 64);
            waitForRendering(frame);
            var shot = grabImage(frame);
            verify(Qt.colorEqual(shot.pixel(50, 50), "#FF0000"), "the cover shows");
            verify(Qt.colorEqual(shot.pixel(0, 0), "#00FF00"), "the corners are rounded off");
        }

        function test_icon_is_drawn_in_the_foreground_colour() {
            var path = fixture.writeImage("icon.png", "#123456", 32);
            var shape = createTemporaryObject(icon, main, {
                "source": "file://" + path
            });
            waitForRendering(shape);
            tryVerify(function() {
                return Qt.colorEqual(grabImage(shape).pixel(16, 16), QML_Interface.settings["Foreground Color"]);
            });
        }
    }
}
