import QtQuick 2.15
import QtTest 1.15
import "qrc:/QML/General"

Item {
    id: main

    width: 300
    height: 100

    Component {
        id: text

        LText {
            text: "Ormelin 3"
        }
    }

    TestCase {
        name: "Font"
        when: windowShown

        // Registered before any scene text exists, like an installed font.
        function initTestCase() {
            verify(fixture.addRivalFont("DM Sans"));
        }

        function test_a_regular_face_of_the_same_family_does_not_shadow_the_scene_font() {
            var label = createTemporaryObject(text, main);
            // Two faces of one family: Qt names the foundry too.
            verify(label.fontInfo.family.indexOf("DM Sans") === 0, label.fontInfo.family);
            compare(label.fontInfo.styleName, "Medium");
        }
    }
}
