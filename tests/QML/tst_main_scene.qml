import QtQuick 2.15
import QtTest 1.15
import Tessaro.QML_Interface 1.0
import Tessaro.QML_Window 1.0

// The real main scene, with the interface object's loading flags driven by
// the test the way the library loader drives them.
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
            var source = pageLoader().source.toString();
            verify(source.endsWith("qrc:/QML/" + name + " Page/" + name + "Page.qml") || source === "qrc:/QML/" + name + " Page/" + name + "Page.qml", source);
        }

        // What the library loader does when it finishes.
        function finishLoading(empty) {
            QML_Interface.libraryEmpty = empty;
            QML_Interface.loading = false;
        }

        function switchTo(name) {
            scene.loadPage(name);
            showsPage(name);
        }

        function startScene() {
            scene = createTemporaryObject(Qt.createComponent("qrc:/QML/Main.qml"), holder, {
                "width": holder.width,
                "height": holder.height
            });
            verify(scene !== null);
            showsPage("Loading");
        }

        name: "MainScene"
        when: windowShown

        function init() {
            QML_Interface.loading = true;
            QML_Interface.libraryEmpty = true;
            QML_Loading_Progress.text = "";
            startScene();
        }

        function test_start_up_loads_the_library_on_the_loading_page() {
            var calls = fixture.loadLibraryCalls;
            compare(scene.previousPage, "");
            verify(calls >= 1);
            tryCompare(pageLoader(), "opacity", 1, 3000);
            compare(pageLoader().y, 40);
            compare(pageLoader().height, holder.height - 40);
            verify(Qt.colorEqual(scene.color, QML_Interface.settings["Base Color"]));
        }

        function test_loading_page_shows_the_progress_under_loading() {
            var page = pageLoader().item;
            var progress = findChild(page, "loadingProgress");
            verify(progress !== null);
            var prompt = null;
            for (var i = 0; i < page.children.length; ++i)
                if (page.children[i].text === "Loading")
                    prompt = page.children[i];
            verify(prompt !== null, "\"Loading\" is still shown");
            compare(progress.text, "", "nothing before the load has taken half a second");
            QML_Loading_Progress.text = "12,345";
            compare(progress.text, "12,345");
            QML_Loading_Progress.text = "12,345 of 50,000";
            compare(progress.text, "12,345 of 50,000");
            compare(prompt.text, "Loading");
            verify(progress.y >= prompt.y + prompt.height, "under \"Loading\"");
            fuzzyCompare(progress.x + progress.width / 2, prompt.x + prompt.width / 2, 1);
            compare(progress.font.family, prompt.font.family);
            compare(progress.font.pixelSize, prompt.font.pixelSize);
            compare(progress.font.weight, prompt.font.weight);
            verify(Qt.colorEqual(progress.color, prompt.color));
        }

        function test_page_after_loading_data() {
            return [{
                "tag": "start-up",
                "before": [],
                "empty": false,
                "after": "Library"
            }, {
                "tag": "from the settings page",
                "before": ["Library", "Settings", "Loading"],
                "empty": false,
                "after": "Settings"
            }, {
                "tag": "empty library from the settings page",
                "before": ["Library", "Settings", "Loading"],
                "empty": true,
                "after": "Setup"
            }, {
                "tag": "from the setup page with no earlier page",
                "before": ["Setup", "Loading"],
                "empty": false,
                "after": "Library"
            }, {
                "tag": "from the setup page back to the last ordinary page",
                "before": ["Library", "About", "Loading", "Setup", "Loading"],
                "empty": false,
                "after": "About"
            }];
        }

        // Each step of `before` is a page to go to; "Setup" means a load that
        // found no library.
        function test_page_after_loading(data) {
            var atLoading = true;
            for (var i = 0; i < data.before.length; ++i) {
                var page = data.before[i];
                if (page === "Setup") {
                    verify(atLoading);
                    finishLoading(true);
                    showsPage("Setup");
                } else if (atLoading) {
                    finishLoading(false);
                    showsPage("Library");
                    if (page !== "Library")
                        switchTo(page);
                } else {
                    switchTo(page);
                }
                atLoading = page === "Loading";
                if (atLoading)
                    tryCompare(QML_Interface, "loading", true);
            }
            verify(atLoading || data.before.length === 0);
            finishLoading(data.empty);
            showsPage(data.after);
        }

        function test_page_switch_is_refused_while_busy_and_for_the_same_page() {
            finishLoading(false);
            showsPage("Library");
            scene.loadPage("Player");
            compare(scene.selectedPage, "Player");
            verify(scene.loadCount > 0);
            scene.loadPage("Settings");
            compare(scene.selectedPage, "Player", "a second switch while busy is ignored");
            settle();
            compare(scene.previousPage, "Library");
            scene.loadPage("Player");
            compare(scene.loadCount, 0, "the page already shown is not reloaded");
            compare(scene.previousPage, "Library");
        }

        function test_previous_page_never_names_loading_or_setup() {
            finishLoading(true);
            showsPage("Setup");
            compare(scene.previousPage, "");
            switchTo("Loading");
            compare(scene.previousPage, "", "the setup page is not remembered");
            finishLoading(false);
            showsPage("Library");
            compare(scene.previousPage, "", "nor the loading page");
            switchTo("About");
            compare(scene.previousPage, "Library");
        }

        function test_title_bar_hides_page_buttons_while_the_library_is_empty() {
            var buttons = findChild(scene, "pageButtons");
            verify(!buttons.visible);
            finishLoading(false);
            verify(buttons.visible);
            showsPage("Library");
            var names = [];
            for (var i = 0; i < buttons.children.length; ++i)
                names.push(buttons.children[i].text);
            compare(names, ["Library", "Player", "Settings", "About"]);
            var left = 0;
            for (i = 0; i < buttons.children.length; ++i) {
                compare(buttons.children[i].x, left + 10, "10 pixels after the previous one");
                left = buttons.children[i].x + buttons.children[i].width;
            }
            console.log("page buttons end at x = " + left);
            mouseClick(buttons.children[1]);
            showsPage("Player");
        }

        // A rescan (the ignored folder changed on the settings page) shows
        // the loading page; a page button clicked meanwhile would build the
        // library page from the old library's lists.
        function test_page_buttons_wait_while_the_library_loads() {
            var buttons = findChild(scene, "pageButtons");
            finishLoading(false);
            showsPage("Library");
            switchTo("Settings");
            scene.loadPage("Loading");
            showsPage("Loading");
            compare(QML_Interface.loading, true, "the loading page starts a load");
            for (var i = 0; i < buttons.children.length; ++i) {
                mouseClick(buttons.children[i]);
                compare(scene.loadCount, 0, buttons.children[i].text);
                compare(scene.selectedPage, "Loading", buttons.children[i].text);
            }
            finishLoading(false);
            showsPage("Settings");
            mouseClick(buttons.children[0]);
            showsPage("Library");
        }

        function test_title_fades_out_on_the_about_page() {
            var title = findChild(scene, "title");
            compare(title.text, "Ormelin 3");
            compare(title.x + title.width / 2, holder.width / 2);
            finishLoading(false);
            showsPage("Library");
            switchTo("About");
            tryCompare(title, "opacity", 0);
            var about = findChild(pageLoader().item, "aboutText");
            compare(about.text.split("\n").length, 3);
            compare(about.text.split("\n")[0], "Ormelin 3");
            compare(about.text.split("\n")[1], "2021-9-15");
            compare(about.lineHeight, 1.7);
            switchTo("Library");
            tryCompare(title, "opacity", 1);
        }

        function test_window_controls_call_the_window() {
            var closes = QML_Window.closeCalls;
            var maximizes = QML_Window.maximizeCalls;
            var minimizes = QML_Window.minimizeCalls;
            settle();
            // 15-pixel circles with 10-pixel gaps from the right edge.
            mouseClick(scene, holder.width - 10 - 7, 15);
            compare(QML_Window.closeCalls, closes + 1);
            mouseClick(scene, holder.width - 35 - 7, 15);
            compare(QML_Window.maximizeCalls, maximizes + 1);
            mouseClick(scene, holder.width - 60 - 7, 15);
            compare(QML_Window.minimizeCalls, minimizes + 1);
            mouseClick(scene, holder.width - 75 - 3, 15);
            compare(QML_Window.minimizeCalls, minimizes + 1, "nothing left of the three controls");
        }

        function test_content_hides_at_zero_width_and_fades_back() {
            var content = pageLoader().parent;
            scene.width = 0;
            compare(content.opacity, 0, "hidden at once");
            scene.width = holder.width;
            compare(content.opacity, 0, "still hidden right after");
            tryCompare(content, "opacity", 1, 3000);
        }

        function test_setup_page_offers_the_browse_button() {
            finishLoading(true);
            showsPage("Setup");
            var button = findChild(pageLoader().item, "browseButton");
            compare(button.text, "Browse");
            verify(findChild(pageLoader().item, "browseDialog") !== null);
        }
    }
}
