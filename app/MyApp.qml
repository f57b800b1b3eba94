import QtQuick
import Ombrix

// The main window. Its first frame is the application's own chrome drawn
// with Qt Quick's plain items (AppFrame), since the controls' style and the
// screens take far longer to load than that frame to show. The screens
// (AppScreens) load meanwhile on the engine's loader thread and are created
// into this window as soon as the frame is on the screen, covering the
// chrome at the same places.
Window {
    id: root

    // Set once the main page allowed the application to end.
    property bool quitAllowed: false
    // The main page once the screens are there, null before.
    readonly property Item page: screens.item ? screens.item.page : null

    title: "Ombrix"
    width: 1280
    height: 800
    minimumWidth: 900
    minimumHeight: 560
    visible: false
    color: CustomTheme.windowBackground

    onClosing: function(close) {
        // Before the screens nothing is open that could be lost.
        if (quitAllowed || !root.page)
            return
        close.accepted = false
        root.page.requestQuit()
    }

    AppFrame {
        anchors.fill: parent
        visible: !screens.item
    }

    // The screens' QML, loading on the engine's loader thread since the
    // window's creation (the program starts it even before).
    readonly property Component _screensComponent: Qt.createComponent("AppScreens.qml", Component.Asynchronous)
    // Set on the turn of the event loop after the first frame was swapped.
    property bool _frameShown: false

    // Creates the screens once the first frame is on the screen and their
    // QML has loaded; a window closed before then ends without them.
    function _createScreens() {
        const component = root._screensComponent
        if (component.status === Component.Error) {
            console.error(component.errorString())
            Qt.exit(1)
            return
        }
        if (screens.active || !root._frameShown || !root.visible || component.status !== Component.Ready)
            return
        screens.active = true
    }

    Connections {
        target: root
        enabled: !root._frameShown
        function onFrameSwapped() { Qt.callLater(root._afterFirstFrame) }
    }
    function _afterFirstFrame() {
        root._frameShown = true
        root._createScreens()
    }
    Connections {
        target: root._screensComponent
        function onStatusChanged() { root._createScreens() }
    }
    Component.onCompleted: root._createScreens()

    Loader {
        id: screens
        anchors.fill: parent
        // A Loader is a focus scope: the screens' own focus reaches the keys.
        focus: true
        active: false
        sourceComponent: root._screensComponent
    }
    Connections {
        target: screens.item
        function onQuitAllowed() {
            root.quitAllowed = true
            Qt.callLater(root.close)
        }
    }
}
