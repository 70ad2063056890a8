import QtQuick 2.15
import QtTest 1.15
import Tessaro.QML_Interface 1.0

// The settings page on its own, with the main scene's functions it calls.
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

    function loadPage(name) {
    }

    width: 1280
    height: 630

    Item {
        id: pageLoader

        anchors.fill: parent
    }

    TestCase {
        name: "SettingsPage"
        when: windowShown

        property var page: null

        function cleanup() {
            QML_Interface.setSetting("Exclusive Mode", "Off");
            QML_Interface.setSetting("Gapless Playback", "Off");
            QML_Interface.setSetting("Bit-Perfect", "Off");
            QML_Interface.setSetting("Output Device", "Default");
            fixture.showOutputDevices([]);
        }

        function showPage() {
            page = createTemporaryObject(Qt.createComponent("qrc:/QML/Settings Page/SettingsPage.qml"), pageLoader, {
                "width": pageLoader.width,
                "height": pageLoader.height
            });
            verify(page !== null);
        }

        function rowNames() {
            var rows = findChild(page, "settingRows").children;
            var names = [];
            for (var i = 0; i < rows.length; ++i)
                names.push(rows[i].name);
            return names;
        }

        function row(name) {
            var rows = findChild(page, "settingRows").children;
            for (var i = 0; i < rows.length; ++i)
                if (rows[i].name === name)
                    return rows[i];
            return null;
        }

        function test_gapless_playback_and_bit_perfect_follow_exclusive_mode() {
            showPage();
            var names = rowNames();
            var exclusive = names.indexOf("Exclusive Mode");
            verify(exclusive >= 0, names.join(", "));
            compare(names[exclusive + 1], "Gapless Playback", names.join(", "));
            compare(row("Gapless Playback").model, ["On", "Off"]);
            compare(QML_Interface.settings["Gapless Playback"], "Off", "the default");
            compare(names[exclusive + 2], "Bit-Perfect", names.join(", "));
            compare(row("Bit-Perfect").model, ["On", "Off"]);
            compare(QML_Interface.settings["Bit-Perfect"], "Off", "the default");
        }

        // The tumbler shows the stored value; turning it stores the choice,
        // unless the stored value is one it does not hold.
        function test_on_off_rows_show_and_store_the_value_data() {
            var rows = [];
            ["Exclusive Mode", "Gapless Playback", "Bit-Perfect"].forEach(function(name) {
                rows.push({"tag": name + " on", "name": name, "stored": "On", "index": 0, "turnTo": 1, "after": "Off"});
                rows.push({"tag": name + " off", "name": name, "stored": "Off", "index": 1, "turnTo": 0, "after": "On"});
                rows.push({"tag": name + " unknown", "name": name, "stored": "Maybe", "index": 0, "turnTo": 1,
                    "after": "Maybe"});
            });
            return rows;
        }

        function test_on_off_rows_show_and_store_the_value(data) {
            QML_Interface.setSetting(data.name, data.stored);
            showPage();
            var tile = row(data.name);
            verify(tile !== null);
            compare(tile.tumbler.currentIndex, data.index);
            compare(tile.initializing, data.stored === "Maybe");
            compare(QML_Interface.settings[data.name], data.stored, "showing the page stored something");
            tile.tumbler.currentIndex = data.turnTo;
            compare(QML_Interface.settings[data.name], data.after);
        }

        // The outputs by the names the desktop shows, "Default" first; the
        // row stores the output's id, follows outputs plugged in and out, and
        // keeps a chosen output that is gone.
        function test_output_device_row_lists_outputs_and_stores_the_id() {
            fixture.showOutputDevices([["builtin", "Built-in Audio Analog Stereo"], ["usb-dac", "USB DAC"]]);
            QML_Interface.setSetting("Output Device", "usb-dac");
            showPage();
            var names = rowNames();
            compare(names[names.indexOf("Bit-Perfect") + 1], "Output Device", names.join(", "));
            var tile = row("Output Device");
            compare(tile.tumbler.model, ["Default", "Built-in Audio Analog Stereo", "USB DAC"]);
            compare(tile.tumbler.currentIndex, 2);
            compare(QML_Interface.settings["Output Device"], "usb-dac", "showing the page stored something");

            tile.tumbler.currentIndex = 1;
            compare(QML_Interface.settings["Output Device"], "builtin");
            // A desktop's usual output name is shown whole.
            tryVerify(function() { return tile.tumbler.currentItem !== null
                && tile.tumbler.currentItem.text === "Built-in Audio Analog Stereo"; });
            verify(!tile.tumbler.currentItem.truncated, "the output's name is cut");
            tile.tumbler.currentIndex = 0;
            compare(QML_Interface.settings["Output Device"], "Default");

            // A DAC plugged in later appears; choosing it stores its id.
            fixture.showOutputDevices([["builtin", "Built-in Audio Analog Stereo"], ["usb-dac", "USB DAC"],
                ["usb-dac-2", "Second DAC"]]);
            compare(tile.tumbler.model.length, 4);
            compare(QML_Interface.settings["Output Device"], "Default");
            tile.tumbler.currentIndex = 3;
            compare(QML_Interface.settings["Output Device"], "usb-dac-2");
            // Unplugged: the list no longer has it, the choice is kept.
            fixture.showOutputDevices([["builtin", "Built-in Audio Analog Stereo"]]);
            compare(tile.tumbler.model, ["Default", "Built-in Audio Analog Stereo"]);
            compare(QML_Interface.settings["Output Device"], "usb-dac-2");
            verify(tile.initializing);
        }
    }
}
