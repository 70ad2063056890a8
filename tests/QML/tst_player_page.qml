import QtQuick 2.15
import QtQuick.Dialogs 1.3
import QtTest 1.15
import Tessaro.QML_Interface 1.0

// The player page on its own, with the main scene's functions it calls.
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
        name: "PlayerPage"
        when: windowShown

        property var page: null

        function init() {
            QML_Interface.queueList = "null";
            fixture.forgetSavedQueues();
            page = createTemporaryObject(Qt.createComponent("qrc:/QML/Player Page/PlayerPage.qml"), pageLoader);
            verify(page !== null);
        }

        function replaceQuestion() {
            return findChild(page, "replaceQuestion");
        }

        // Every name is typed in the save dialog of one folder; the file
        // named by "existing" is there before the save.
        function test_save_asks_before_replacing_the_file_a_name_saves_to_data() {
            return [{
                "tag": "a second volume lands on the first",
                "existing": "Vol.o3p",
                "typed": "Vol. 2",
                "saved": "Vol.o3p",
                "asks": true
            }, {
                "tag": "a new name with a dot",
                "existing": "",
                "typed": "Vol. 1",
                "saved": "Vol.o3p",
                "asks": false
            }, {
                "tag": "a name completed with the extension",
                "existing": "evening.o3p",
                "typed": "evening",
                "saved": "evening.o3p",
                "asks": true
            }, {
                "tag": "another extension is replaced",
                "existing": "evening.o3p",
                "typed": "evening.txt",
                "saved": "evening.o3p",
                "asks": true
            }, {
                // The file dialog itself has asked about this exact name.
                "tag": "the exact name the dialog asked about",
                "existing": "evening.o3p",
                "typed": "evening.o3p",
                "saved": "evening.o3p",
                "asks": false
            }];
        }

        function test_save_asks_before_replacing_the_file_a_name_saves_to(data) {
            var folder = fixture.makeFolder("queues " + data.tag);
            if (data.existing !== "")
                verify(fixture.writeFile("queues " + data.tag + "/" + data.existing, "KEY\r\n") !== "");
            page.saveQueueAs(folder + "/" + data.typed);
            var expected = folder + "/" + data.saved;
            if (!data.asks) {
                compare(fixture.savedQueues, [expected]);
                verify(!replaceQuestion().visible);
                return;
            }
            compare(fixture.savedQueues, [], "saved before asking");
            tryCompare(replaceQuestion(), "visible", true, 3000);
            verify(replaceQuestion().text.indexOf(data.saved + " already exists.") === 0, replaceQuestion().text);
            replaceQuestion().click(StandardButton.Yes);
            compare(fixture.savedQueues, [expected]);
            tryCompare(replaceQuestion(), "visible", false, 3000);
        }

        function test_no_keeps_the_file() {
            var folder = fixture.makeFolder("queues no");
            verify(fixture.writeFile("queues no/Vol.o3p", "KEY\r\n") !== "");
            page.saveQueueAs(folder + "/Vol. 2");
            tryCompare(replaceQuestion(), "visible", true, 3000);
            replaceQuestion().click(StandardButton.No);
            tryCompare(replaceQuestion(), "visible", false, 3000);
            compare(fixture.savedQueues, []);
        }
    }
}
