import QtQuick 2.15
import QtTest 1.15
import Tessaro.QML_Interface 1.0

// The library page's search on the real main scene and a small library:
// Ctrl+F or a typed letter reaches the field, the columns narrow as keys
// come, and the rows still name the library's own records.
Item {
    id: holder

    width: 1280
    height: 670

    TestCase {
        id: testCase

        property var scene: null

        // Artists in library order, albums by year.
        readonly property var tracks: [
            ["ABBA", "1976", "Arrival", "1", "Dancing Queen"],
            ["ABBA", "1976", "Arrival", "2", "Money, Money, Money"],
            ["ABBA", "1979", "Voulez-Vous", "1", "Chiquitita"],
            ["Björk", "1993", "Début", "1", "Human Behaviour"],
            ["Björk", "1997", "Homogenic", "1", "Hunter"],
            ["Björk", "1997", "Homogenic", "2", "Jóga"],
            ["Cœur de pirate", "2011", "Blonde", "1", "Adieu"],
            ["Cœur de pirate", "2011", "Blonde", "2", "Place de la République"],
            ["Daft Punk", "2001", "Discovery", "1", "One More Time"]
        ]

        function page() {
            return findChild(scene, "pageLoader").item;
        }

        function settle() {
            tryCompare(scene, "loadCount", 0, 3000);
        }

        function column(name) {
            var list = findChild(page(), name);
            verify(list !== null, name);
            return list;
        }

        function field() {
            var found = findChild(page(), "searchField");
            verify(found !== null);
            return found;
        }

        // What a column shows, one text per row.
        function rows(name, role) {
            var model = column(name).model;
            var texts = [];
            for (var i = 0; i < model.count; ++i)
                texts.push(model.get(i)[role]);
            return texts;
        }

        function shown() {
            return {
                "artists": rows("artistList", "artist"),
                "albums": rows("albumList", "album"),
                "tracks": rows("trackList", "track")
            };
        }

        // Waits for the columns to show `expected` (artists, and albums and
        // tracks when given) for `query`: the lists of an earlier key may
        // still be shown for a moment.
        function showsQuery(query, expected) {
            tryCompare(QML_Interface, "searchQuery", query);
            tryVerify(function() {
                var now = shown();
                for (var key in expected)
                    if (JSON.stringify(now[key]) !== JSON.stringify(expected[key]))
                        return false;
                return QML_Interface.searchActive === (query.trim() !== "");
            }, 3000, "\"" + query + "\" shows " + JSON.stringify(shown()));
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i]);
        }

        function clickRow(name, row) {
            settle();
            var list = column(name);
            var tile = list.itemAtIndex(row);
            verify(tile !== null, name + " row " + row);
            mouseClick(tile);
        }

        name: "Search"
        when: windowShown

        function init() {
            fixture.setTrackChanging(false);
            QML_Interface.playing = false;
            QML_Interface.playingArtistIndex = -1;
            QML_Interface.playingAlbumIndex = -1;
            QML_Interface.playingTrackIndex = -1;
            QML_Interface.loading = true;
            QML_Interface.libraryEmpty = true;
            fixture.browseLibrary(tracks);
            scene = createTemporaryObject(Qt.createComponent("qrc:/QML/Main.qml"), holder, {
                "width": holder.width,
                "height": holder.height
            });
            verify(scene !== null);
            tryCompare(scene, "selectedPage", "Loading", 3000);
            settle();
            QML_Interface.libraryEmpty = false;
            QML_Interface.loading = false;
            tryCompare(scene, "selectedPage", "Library", 3000);
            settle();
            fixture.forgetPlaybackCommands();
            fixture.forgetLibraryCommands();
        }

        function test_ctrl_f_focuses_the_field_and_typing_narrows_the_columns() {
            compare(rows("artistList", "artist"), ["ABBA", "Björk", "Cœur de pirate", "Daft Punk"]);
            keyClick(Qt.Key_F, Qt.ControlModifier);
            verify(field().activeFocus);
            typeText("BJ");
            showsQuery("BJ", {"artists": ["Björk"], "albums": ["Début", "Homogenic"], "tracks": ["Human Behaviour"]});
            compare(column("artistList").currentIndex, 0);
            compare(QML_Interface.selectedArtistIndex, 1, "the library's own index");
            typeText("ork joga");
            showsQuery("BJork joga", {"artists": ["Björk"], "albums": ["Homogenic"], "tracks": ["Jóga"]});
            compare(column("albumList").currentIndex, 0);
            compare(QML_Interface.selectedAlbumIndex, 1);
            compare(commandsOfBoth(), [], "a space typed into the field is a space");
        }

        function commandsOfBoth() {
            return fixture.playbackCommands.concat(fixture.libraryCommands);
        }

        function test_a_typed_letter_starts_a_search_from_the_page() {
            verify(!field().activeFocus);
            keyClick("c");
            verify(field().activeFocus);
            compare(field().text, "c");
            typeText("oeur");
            showsQuery("coeur", {"artists": ["Cœur de pirate"], "tracks": ["Adieu", "Place de la République"]});
            compare(field().cursorPosition, 5);
        }

        function test_no_matches_leaves_the_columns_empty_and_says_so() {
            var noMatches = findChild(page(), "noMatches");
            verify(noMatches !== null);
            verify(!noMatches.visible);
            typeText("abba zz");
            showsQuery("abba zz", {"artists": [], "albums": [], "tracks": []});
            verify(noMatches.visible);
            compare(noMatches.text, "No matches");
            keyClick(Qt.Key_Backspace);
            keyClick(Qt.Key_Backspace);
            showsQuery("abba ", {"artists": ["ABBA"], "albums": ["Arrival", "Voulez-Vous"]});
            verify(!noMatches.visible);
        }

        function test_escape_clears_the_search_and_gives_the_keys_back() {
            clickRow("artistList", 2);
            tryCompare(QML_Interface, "selectedArtistIndex", 2);
            settle();
            keyClick(Qt.Key_F, Qt.ControlModifier);
            typeText("bj");
            showsQuery("bj", {"artists": ["Björk"]});
            compare(QML_Interface.selectedArtistIndex, 1);

            keyClick(Qt.Key_Escape);
            verify(!field().activeFocus, "Escape leaves the field");
            compare(field().text, "");
            showsQuery("", {"artists": ["ABBA", "Björk", "Cœur de pirate", "Daft Punk"], "albums": ["Blonde"]});
            compare(QML_Interface.selectedArtistIndex, 2, "the selection from before the search");
            compare(column("artistList").currentIndex, 2);
            keyClick(Qt.Key_Space);
            compare(fixture.playbackCommands, ["play"], "the scene has the keys again");
        }

        function test_escape_on_the_page_clears_a_search_left_behind() {
            keyClick(Qt.Key_F, Qt.ControlModifier);
            typeText("daft");
            showsQuery("daft", {"artists": ["Daft Punk"]});
            // A click on a tile elsewhere hands the keys back to the scene.
            scene.forceActiveFocus();
            verify(!field().activeFocus);
            keyClick(Qt.Key_Escape);
            showsQuery("", {"artists": ["ABBA", "Björk", "Cœur de pirate", "Daft Punk"]});
            compare(field().text, "");
        }

        function test_rows_of_narrowed_columns_name_the_library_records() {
            typeText("joga");
            showsQuery("joga", {"artists": ["Björk"], "albums": ["Homogenic"], "tracks": ["Jóga"]});
            // Playing Jóga: Björk (1), Homogenic (1), its second track (1).
            QML_Interface.playingArtistIndex = 1;
            QML_Interface.playingAlbumIndex = 1;
            QML_Interface.playingTrackIndex = 1;
            tryVerify(function() { return column("artistList").itemAtIndex(0).playing; });
            verify(column("albumList").itemAtIndex(0).playing);
            verify(column("trackList").itemAtIndex(0).playing);

            clickRow("trackList", 0);
            compare(fixture.libraryCommands, ["playLibraryTrack 1"]);
        }

        // Tiles the shorter lists no longer need are kept for reuse; a layered
        // tile would still be drawn if it were only culled.
        function test_tiles_left_over_from_longer_lists_are_hidden() {
            var names = ["artistList", "albumList", "trackList"];
            typeText("b");
            showsQuery("b", {"artists": ["ABBA", "Björk", "Cœur de pirate"]});
            typeText("jork hu");
            showsQuery("bjork hu", {"artists": ["Björk"], "albums": ["Début", "Homogenic"], "tracks": ["Human Behaviour"]});
            for (var i = 0; i < names.length; ++i) {
                var list = column(names[i]);
                var shown = 0;
                for (var j = 0; j < list.contentItem.children.length; ++j) {
                    var item = list.contentItem.children[j];
                    if (item.playing !== undefined && item.visible)
                        ++shown;
                }
                compare(shown, list.count, names[i]);
            }
        }

        function test_a_search_survives_a_visit_to_another_page() {
            typeText("hunter");
            showsQuery("hunter", {"artists": ["Björk"], "tracks": ["Hunter"]});
            scene.forceActiveFocus();
            keyClick(Qt.Key_2, Qt.ControlModifier);
            tryCompare(scene, "selectedPage", "Player", 3000);
            settle();
            keyClick(Qt.Key_1, Qt.ControlModifier);
            tryCompare(scene, "selectedPage", "Library", 3000);
            settle();
            compare(field().text, "hunter");
            compare(rows("artistList", "artist"), ["Björk"]);
            compare(rows("trackList", "track"), ["Hunter"]);
        }

        function cleanup() {
            QML_Interface.setSearchQuery("");
        }
    }
}
