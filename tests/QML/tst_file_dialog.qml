import QtQuick 2.15
import QtTest 1.15
import Tessaro.QML_Interface 1.0
import "qrc:/QML/General"

Item {
    id: main

    property var loadedPages: []

    function isInteractable() {
        return true;
    }

    function loadPage(name) {
        loadedPages.push(name);
    }

    width: 300
    height: 200

    Component {
        id: libraryDialog

        LibraryBrowseDialog {}
    }

    Component {
        id: fileDialog

        LFileDialog {}
    }

    TestCase {
        name: "FileDialogs"
        when: windowShown

        function cleanup() {
            main.loadedPages = [];
        }

        function test_local_path_from_url_data() {
            return [{
                "tag": "space",
                "url": "file:///home/me/My%20Music",
                "path": "/home/me/My Music"
            }, {
                "tag": "hash, percent and question mark",
                "url": "file:///music/%231%20%2525%20%3F",
                "path": "/music/#1 %25 ?"
            }, {
                "tag": "non-ASCII escaped",
                "url": "file:///music/M%C3%BFsic",
                "path": "/music/Mÿsic"
            }, {
                "tag": "non-ASCII as it is",
                "url": "file:///music/Mÿsic",
                "path": "/music/Mÿsic"
            }];
        }

        function test_local_path_from_url(data) {
            var dialog = createTemporaryObject(fileDialog, main);
            compare(dialog.localPath(data.url), data.path);
        }

        function test_dialog_starts_in_the_home_folder() {
            var dialog = createTemporaryObject(libraryDialog, main);
            compare(dialog.title, "Select Library Folder");
            verify(dialog.selectFolder);
            dialog.open();
            tryVerify(function() {
                return fixture.fileDialogFolder() === fixture.homePath();
            }, 5000, "the widget dialog shows the home folder");
            dialog.close();
        }

        function test_chosen_folder_is_stored_with_a_slash_and_reloads() {
            var folder = fixture.makeFolder("Mÿ Músic #1 50% ?");
            var dialog = createTemporaryObject(libraryDialog, main);
            dialog.open();
            tryVerify(function() {
                return fixture.fileDialogFolder() !== "";
            });
            verify(fixture.acceptFileDialogFolder(folder));
            tryCompare(main.loadedPages, "length", 1);
            compare(main.loadedPages[0], "Loading");
            compare(QML_Interface.settings["Library Directory"], folder + "/");
        }
    }
}
