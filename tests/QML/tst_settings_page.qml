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
            QML_Interface.setSetting("Bit-Perfect", "Off");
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

        function test_bit_perfect_follows_exclusive_mode() {
            showPage();
            var names = rowNames();
            var exclusive = names.indexOf("Exclusive Mode");
            verify(exclusive >= 0, names.join(", "));
            compare(names[exclusive + 1], "Bit-Perfect", names.join(", "));
            compare(row("Bit-Perfect").model, ["On", "Off"]);
            compare(QML_Interface.settings["Bit-Perfect"], "Off", "the default");
        }

        // The tumbler shows the stored value; turning it stores the choice,
        // unless the stored value is one it does not hold.
        function test_on_off_rows_show_and_store_the_value_data() {
            var rows = [];
            ["Exclusive Mode", "Bit-Perfect"].forEach(function(name) {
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
    }
}
