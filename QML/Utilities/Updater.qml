import QtQuick 2.15
import ".."

// Fades an element out, runs `callback`, and fades it back in (or leaves it
// transparent), keeping the scene busy meanwhile so that clicks are ignored.
SequentialAnimation {
    id: updater

    // An animation has no visual parent to default to; every user names its
    // target.
    property var targetElement: null
    property var callback: function() {}
    property var fadeDuration: Style.generalFadeDuration
    property var fadePauseDuration: Style.generalFadeDuration
    property bool fadeIn: true

    // True between raising and lowering the load count. An Updater stopped
    // or destroyed in between gives the count back, or the scene would stay
    // busy for ever.
    property bool countRaised: false

    function raiseLoadCount() {
        countRaised = true;
        main.incrementLoadCount();
    }

    function lowerLoadCount() {
        if (!countRaised)
            return;
        countRaised = false;
        // At exit the main scene may already be gone.
        if (typeof main !== "undefined" && main !== null)
            main.decrementLoadCount();
    }

    onRunningChanged: {
        if (!running)
            lowerLoadCount();
    }
    Component.onDestruction: lowerLoadCount()

    ScriptAction {
        script: updater.raiseLoadCount()
    }
    NumberAnimation {
        target: updater.targetElement
        property: "opacity"
        to: 0
        duration: updater.fadeDuration
    }
    PauseAnimation {
        duration: updater.fadePauseDuration
    }
    ScriptAction {
        script: updater.callback()
    }
    PauseAnimation {
        duration: updater.fadeIn ? updater.fadePauseDuration : 0
    }
    NumberAnimation {
        target: updater.targetElement
        property: "opacity"
        to: updater.fadeIn ? 1 : 0
        duration: updater.fadeIn ? updater.fadeDuration : 0
    }
    ScriptAction {
        script: updater.lowerLoadCount()
    }
}
