import QtQuick 2.15
import QtTest 1.15
import Tessaro.QML_Interface 1.0
import Tessaro.QML_Window 1.0

// The keyboard on the real main scene: each key sends what its click sends,
// and is dropped where the click would be; a focused text field keeps its
// keys.
Item {
    id: holder

    width: 1280
    height: 670

    TestCase {
        id: testCase

        property var scene: null

        function pageLoader() {
            return findChild(scene, "pageLoader");
        }

        function settle() {
            tryCompare(scene, "loadCount", 0, 3000);
        }

        function showsPage(name) {
            tryCompare(scene, "selectedPage", name, 3000);
            settle();
        }

        // The first item under `item` that edits text and shows `text`.
        function findTextField(item, text) {
            if (item.cursorPosition !== undefined && item.text === text)
                return item;
            for (var i = 0; i < item.children.length; ++i) {
                var found = findTextField(item.children[i], text);
                if (found)
                    return found;
            }
            return null;
        }

        function ignoreFolderField() {
            var field = findTextField(pageLoader().item, QML_Interface.settings["Ignore Folder"]);
            verify(field !== null);
            return field;
        }

        function commands() {
            return fixture.playbackCommands;
        }

        // A track of 100 seconds, halfway through.
        function playHalfway(playing) {
            QML_Interface.playingTrackLength = 100;
            QML_Interface.progress = 0.5;
            QML_Interface.playing = playing;
        }

        name: "Keyboard"
        when: windowShown

        function init() {
            fixture.setTrackChanging(false);
            QML_Interface.playing = false;
            QML_Interface.progress = 0;
            QML_Interface.playingTrackLength = 0;
            QML_Interface.loading = true;
            QML_Interface.libraryEmpty = true;
            scene = createTemporaryObject(Qt.createComponent("qrc:/QML/Main.qml"), holder, {
                "width": holder.width,
                "height": holder.height
            });
            verify(scene !== null);
            showsPage("Loading");
            QML_Interface.libraryEmpty = false;
            QML_Interface.loading = false;
            showsPage("Library");
            fixture.forgetPlaybackCommands();
        }

        function test_keys_send_the_commands_of_their_clicks_data() {
            return [
                {"tag": "Space while stopped plays", "key": Qt.Key_Space, "modifiers": Qt.NoModifier, "playing": false, "progress": 0.5, "expected": ["play"]},
                {"tag": "Space while playing pauses", "key": Qt.Key_Space, "modifiers": Qt.NoModifier, "playing": true, "progress": 0.5, "expected": ["pause"]},
                {"tag": "Ctrl+Right steps forward", "key": Qt.Key_Right, "modifiers": Qt.ControlModifier, "playing": true, "progress": 0.5, "expected": ["next"]},
                {"tag": "Ctrl+Left steps back", "key": Qt.Key_Left, "modifiers": Qt.ControlModifier, "playing": false, "progress": 0.5, "expected": ["previous"]},
                {"tag": "Right seeks 5 s forward", "key": Qt.Key_Right, "modifiers": Qt.NoModifier, "playing": true, "progress": 0.5, "expected": ["seek 0.5500"]},
                {"tag": "Left seeks 5 s back", "key": Qt.Key_Left, "modifiers": Qt.NoModifier, "playing": true, "progress": 0.5, "expected": ["seek 0.4500"]},
                {"tag": "Left near the start seeks to it", "key": Qt.Key_Left, "modifiers": Qt.NoModifier, "playing": true, "progress": 0.02, "expected": ["seek 0.0000"]},
                {"tag": "Right near the end seeks to it", "key": Qt.Key_Right, "modifiers": Qt.NoModifier, "playing": true, "progress": 0.98, "expected": ["seek 1.0000"]},
                {"tag": "Right while paused does nothing", "key": Qt.Key_Right, "modifiers": Qt.NoModifier, "playing": false, "progress": 0.5, "expected": []},
                {"tag": "Shift+Space is no binding", "key": Qt.Key_Space, "modifiers": Qt.ShiftModifier, "playing": false, "progress": 0.5, "expected": []},
                {"tag": "media keys stay with MPRIS", "key": Qt.Key_MediaPlay, "modifiers": Qt.NoModifier, "playing": false, "progress": 0.5, "expected": []}
            ];
        }

        function test_keys_send_the_commands_of_their_clicks(data) {
            playHalfway(data.playing);
            QML_Interface.progress = data.progress;
            keyClick(data.key, data.modifiers);
            compare(commands(), data.expected);
        }

        function test_seek_keys_need_a_track_length() {
            playHalfway(true);
            QML_Interface.playingTrackLength = 0;
            keyClick(Qt.Key_Right);
            compare(commands(), []);
        }

        function test_a_second_seek_key_counts_from_the_first() {
            // The progress has not caught up yet: the second press must not
            // land where the first did.
            scene.keySeekHold = 60000;
            playHalfway(true);
            keyClick(Qt.Key_Right);
            keyClick(Qt.Key_Right);
            keyClick(Qt.Key_Left, Qt.NoModifier);
            compare(commands(), ["seek 0.5500", "seek 0.6000", "seek 0.5500"]);
        }

        function test_page_keys_data() {
            return [
                {"tag": "Ctrl+2", "key": Qt.Key_2, "page": "Player"},
                {"tag": "Ctrl+3", "key": Qt.Key_3, "page": "Settings"},
                {"tag": "Ctrl+4", "key": Qt.Key_4, "page": "About"}
            ];
        }

        function test_page_keys(data) {
            keyClick(data.key, Qt.ControlModifier);
            showsPage(data.page);
            compare(scene.previousPage, "Library");
            keyClick(Qt.Key_1, Qt.ControlModifier);
            showsPage("Library");
        }

        function test_page_key_of_the_page_shown_does_nothing() {
            var page = pageLoader().item;
            keyClick(Qt.Key_1, Qt.ControlModifier);
            compare(scene.loadCount, 0);
            compare(pageLoader().item, page, "the page is not reloaded");
        }

        function test_page_keys_wait_for_a_library() {
            // The page buttons are hidden on the setup page; so are the keys.
            QML_Interface.libraryEmpty = true;
            keyClick(Qt.Key_3, Qt.ControlModifier);
            compare(scene.selectedPage, "Library");
            compare(scene.loadCount, 0);
        }

        function test_ctrl_q_closes_the_window_like_the_close_circle() {
            var closes = QML_Window.closeCalls;
            keyClick(Qt.Key_Q, Qt.ControlModifier);
            compare(QML_Window.closeCalls, closes + 1);
        }

        function test_keys_are_dropped_while_the_scene_is_busy() {
            playHalfway(true);
            var closes = QML_Window.closeCalls;
            scene.loadPage("Player");
            verify(scene.loadCount > 0);
            keyClick(Qt.Key_Space);
            keyClick(Qt.Key_Right);
            keyClick(Qt.Key_Right, Qt.ControlModifier);
            keyClick(Qt.Key_Left, Qt.ControlModifier);
            keyClick(Qt.Key_3, Qt.ControlModifier);
            keyClick(Qt.Key_Q, Qt.ControlModifier);
            verify(scene.loadCount > 0, "still busy after the keys");
            compare(commands(), []);
            compare(QML_Window.closeCalls, closes);
            showsPage("Player");
            compare(scene.selectedPage, "Player", "the page key while busy was dropped");
            keyClick(Qt.Key_Space);
            compare(commands(), ["pause"], "keys work again once the switch is over");
        }

        function test_playback_keys_are_dropped_while_a_track_switches() {
            playHalfway(true);
            fixture.setTrackChanging(true);
            keyClick(Qt.Key_Space);
            keyClick(Qt.Key_Right);
            keyClick(Qt.Key_Right, Qt.ControlModifier);
            keyClick(Qt.Key_Left, Qt.ControlModifier);
            compare(commands(), []);
            // A page button still works during a track switch, so does its key.
            keyClick(Qt.Key_2, Qt.ControlModifier);
            showsPage("Player");
            fixture.setTrackChanging(false);
            keyClick(Qt.Key_Space);
            compare(commands(), ["pause"]);
        }

        function test_a_focused_text_field_keeps_its_keys_and_escape_leaves_it() {
            keyClick(Qt.Key_3, Qt.ControlModifier);
            showsPage("Settings");
            var field = ignoreFolderField();
            var original = field.text;
            var closes = QML_Window.closeCalls;
            mouseClick(field);
            verify(field.activeFocus);
            field.cursorPosition = field.text.length;
            keyClick(Qt.Key_Space);
            compare(field.text, original + " ", "a space typed into the field is a space");
            keyClick(Qt.Key_Left);
            keyClick(Qt.Key_1, Qt.ControlModifier);
            keyClick(Qt.Key_Q, Qt.ControlModifier);
            compare(scene.selectedPage, "Settings");
            compare(scene.loadCount, 0);
            compare(QML_Window.closeCalls, closes);
            keyClick(Qt.Key_Right);
            keyClick(Qt.Key_Backspace);
            compare(field.text, original);
            compare(commands(), []);

            keyClick(Qt.Key_Escape);
            verify(!field.activeFocus, "Escape leaves the field");
            keyClick(Qt.Key_Space);
            compare(commands(), ["play"]);
            compare(scene.selectedPage, "Settings", "the unchanged field reloads nothing");
        }

        function test_keys_come_back_when_the_focused_field_goes_away() {
            keyClick(Qt.Key_3, Qt.ControlModifier);
            showsPage("Settings");
            var field = ignoreFolderField();
            mouseClick(field);
            verify(field.activeFocus);
            // The page buttons still work with the mouse.
            scene.loadPage("About");
            showsPage("About");
            keyClick(Qt.Key_Space);
            compare(commands(), ["play"]);
        }

        function test_a_clicked_control_does_not_keep_the_keys() {
            keyClick(Qt.Key_2, Qt.ControlModifier);
            showsPage("Player");
            playHalfway(true);
            var bar = findChild(pageLoader().item, "progressBar");
            verify(bar !== null);
            mouseClick(bar, bar.width / 2, bar.height / 2);
            fixture.forgetPlaybackCommands();
            // A slider that kept the focus would take the arrows itself.
            keyClick(Qt.Key_Right);
            keyClick(Qt.Key_Space);
            compare(commands(), ["seek 0.5500", "pause"]);
        }
    }
}
