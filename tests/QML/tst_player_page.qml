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
            // Sized as the main scene's page loader sizes it.
            page = createTemporaryObject(Qt.createComponent("qrc:/QML/Player Page/PlayerPage.qml"), pageLoader, {
                "width": pageLoader.width,
                "height": pageLoader.height
            });
            verify(page !== null);
        }

        function replaceQuestion() {
            return findChild(page, "replaceQuestion");
        }

        function cleanup() {
            QML_Interface.playingTrackInformation = "";
            QML_Interface.playingTrackSignalPath = "-";
        }

        // What a playing track's two texts look like; the device line is
        // longer than the column is wide.
        readonly property string information: "Codec: flac\nStream Index: 0\nPlanar: No\nChannels: 2\n"
            + "Samples: 2646000\nSample Rate: 44100 Hz\nSample Format: s16\nBit Depth: 16\n"
            + "Playback Mode: Exclusive\nNormalization: Not Applied\nStereo Downmix: Not Applied\n"
            + "Resampling: Off\nDithering Mode: Shibata\nInternal Bit Depth: 64"
        readonly property string signalPath: "File: FLAC, 16-bit, 44100 Hz, 2 channels\n"
            + "Decoder: 16-bit integers, unchanged\n"
            + "Device: hw:CARD=USB_Audio_Interface_With_A_Long_Name,DEV=0 (S32_LE, 44100 Hz, 2 channels)\n"
            + "Bit-perfect"

        function rectIn(item, target) {
            var at = item.mapToItem(target, 0, 0);
            return Qt.rect(at.x, at.y, item.width, item.height);
        }

        function test_signal_path_is_shown_under_the_information_and_follows_it() {
            var info = findChild(page, "trackInformationText");
            var path = findChild(page, "signalPathText");
            verify(info !== null && path !== null);
            QML_Interface.playingTrackInformation = information;
            verify(!path.visible, "shown while no track plays");

            QML_Interface.playingTrackSignalPath = signalPath;
            compare(path.text, signalPath);
            verify(path.visible);
            compare(path.font.family, info.font.family);
            compare(path.font.pixelSize, info.font.pixelSize);
            compare(path.font.weight, info.font.weight);
            compare(path.lineHeight, info.lineHeight);
            verify(Qt.colorEqual(path.color, info.color));
            compare(path.horizontalAlignment, info.horizontalAlignment);

            // The column places its texts before the next frame.
            var column = findChild(page, "trackInformation");
            tryVerify(function() {
                return rectIn(path, column).y >= rectIn(info, column).y + info.height;
            }, 3000, "path at " + rectIn(path, column).y + ", information ends at "
                + (rectIn(info, column).y + info.height));
            var infoRect = rectIn(info, column);
            var pathRect = rectIn(path, column);
            verify(infoRect.y >= 0 && pathRect.y + pathRect.height <= column.height, "fits a 630 high page");
            compare(pathRect.x, infoRect.x);
            compare(pathRect.width, infoRect.width);
            // The long device line wraps inside the column.
            verify(pathRect.x >= 0 && pathRect.x + pathRect.width <= column.width);
            verify(path.contentWidth <= path.width, path.contentWidth + " wide in " + path.width);
            verify(path.lineCount > 4, "lines: " + path.lineCount);

            QML_Interface.playingTrackSignalPath = "File: WAV, 24-bit\nNot bit-perfect: resampled to 48000 Hz";
            compare(path.text, "File: WAV, 24-bit\nNot bit-perfect: resampled to 48000 Hz");
            QML_Interface.playingTrackSignalPath = "-";
            verify(!path.visible, "shown after the track ended");
        }

        // At the smallest window (600 by 600, less the title bar) the column
        // scrolls rather than letting the path run past its end or into the
        // player beside it.
        function test_signal_path_stays_in_its_column_at_the_smallest_window() {
            page.width = 600;
            page.height = 560;
            QML_Interface.playingTrackInformation = information;
            QML_Interface.playingTrackSignalPath = signalPath;
            var column = findChild(page, "trackInformation");
            var flickable = findChild(page, "informationFlickable");
            var path = findChild(page, "signalPathText");
            var player = findChild(page, "player");
            tryVerify(function() { return flickable.contentHeight > flickable.height; }, 3000,
                "content " + flickable.contentHeight + " in " + flickable.height);
            verify(flickable.interactive);
            flickable.contentY = flickable.contentHeight - flickable.height;
            var pathRect = rectIn(path, column);
            verify(pathRect.y + pathRect.height <= column.height, "path ends at " + (pathRect.y + pathRect.height)
                + " in " + column.height);
            verify(pathRect.y >= 0);
            verify(path.contentWidth <= path.width, path.contentWidth + " wide in " + path.width);
            var playerRect = rectIn(player, page);
            verify(rectIn(path, page).x >= playerRect.x + playerRect.width);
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
