import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The one page of the main window: the menu bar, the application bar with
// the four tabs, the drawer and the four tab bodies, kept while hidden; what
// the page's first frame does not show of them (the three other tabs among
// it) is built right after that frame.
// It answers the request to quit and offers the newsletter once the window
// is up.
Page {
    id: root

    readonly property MainPageController controller: ctl
    readonly property alias menuBar: menu
    readonly property alias appBar: bar
    readonly property alias drawer: navigationDrawer
    readonly property alias messenger: snackBars
    readonly property alias tabs: stack
    // Set once the window has shown the page's first frame. What that frame
    // does not show (the project's panels, the drawer's entries, the menus'
    // entries) is built then, so that it opens at once on first use without
    // holding up the first frame.
    property bool windowShown: false
    // Set on the turn of the event loop after the page's first frame: the
    // three tabs not shown load from their files then.
    property bool tabsWanted: false

    // The application may end now.
    signal quitAllowed()
    // The broker buttons of the application bar.
    signal brokerStatsRequested()
    signal brokerInfoRequested()

    function requestQuit() { ctl.requestQuit() }

    // The broker's statistics over a side connection of their own.
    function showBrokerStats() {
        AppProviders.dialogs.openSimple({ title: VlmTr.t("brokerstatsdialog.title"), content: brokerStatsDialog.component(),
                                          width: 760 }, root)
    }
    // What the broker said when it accepted the main connection.
    function showBrokerInfo() {
        AppProviders.dialogs.openSimple({ title: VlmTr.t("brokerinfodialog.title"), content: brokerInfoDialog.component(),
                                          width: 560 }, root)
    }
    // The retained messages under `filter` ("#" for all), scanned and
    // cleared over a side connection of the dialog's own.
    function showRetainedMessages(filter) {
        AppProviders.dialogs.openSimple({ title: VlmTr.t("retaineddialog.title"), content: retainedMessagesDialog.component(),
                                          contentProperties: { filter: filter || "#" }, width: 760 }, root)
    }
    // The newsletter offer; nobody waits for the answer.
    function showNewsletterSignup() {
        AppProviders.dialogs.openSimple({ title: VlmTr.t("newsletter_signup.title"), content: newsletterDialog.component(),
                                          width: 640 }, root)
    }

    onBrokerStatsRequested: showBrokerStats()
    onBrokerInfoRequested: showBrokerInfo()

    // The dialogs load when first opened, not with the window.
    LazyComponent { id: brokerStatsDialog; source: "qrc:/Ombrix/shell/BrokerStatsDialog.qml" }
    LazyComponent { id: brokerInfoDialog; source: "qrc:/Ombrix/shell/BrokerInfoDialog.qml" }
    LazyComponent { id: retainedMessagesDialog; source: "qrc:/Ombrix/message_viewer/widgets/RetainedMessagesDialog.qml" }
    LazyComponent { id: newsletterDialog; source: "qrc:/Ombrix/shell/NewsletterSignupDialog.qml" }

    MainPageController {
        id: ctl
        providers: AppProviders
        onQuitAllowed: root.quitAllowed()
        onNewsletterOffered: root.showNewsletterSignup()
    }

    header: Column {
        AppMenuBar {
            id: menu
            objectName: "appMenuBar"
            width: parent.width
            page: ctl
            entriesWanted: root.windowShown
            onQuitRequested: root.Window.window ? root.Window.window.close() : root.requestQuit()
        }
        MainAppBar {
            id: bar
            width: parent.width
            page: ctl
            onDrawerRequested: navigationDrawer.open()
            onBrokerStatsRequested: root.brokerStatsRequested()
            onBrokerInfoRequested: root.brokerInfoRequested()
        }
    }

    NavigationDrawer {
        id: navigationDrawer
        height: root.Window.window ? root.Window.window.height : root.height
        entriesWanted: root.windowShown
    }

    StackLayout {
        id: stack
        anchors.fill: parent
        currentIndex: Math.max(0, Math.min(3, ctl.currentTab))

        // The topic viewer.
        TopicViewerTab {
            objectName: "topicViewerTab"
            viewModel: ctl.viewModel
            windowShown: root.windowShown
            onRetainedRequested: (filter) => root.showRetainedMessages(filter)
        }
        // The other tabs load from their files once the page is on the
        // screen, or at once when one is chosen before then: the page's
        // first frame waits neither for their files nor for their items.
        Loader {
            id: simulatorTab
            active: root.tabsWanted || stack.currentIndex === 1
            Component.onCompleted: setSource("qrc:/Ombrix/simulator/widgets/SimulatorPage.qml",
                                             { objectName: "simulatorTab", dialogs: AppProviders.dialogs })
            onLoaded: item.dialogs = Qt.binding(function() { return AppProviders.dialogs })
        }
        Loader {
            id: recorderTab
            active: root.tabsWanted || stack.currentIndex === 2
            Component.onCompleted: setSource("qrc:/Ombrix/recorder/widgets/RecorderPage.qml",
                                             { objectName: "recorderTab", dialogs: AppProviders.dialogs,
                                               messagesView: recordingMessagesView })
            onLoaded: {
                item.dialogs = Qt.binding(function() { return AppProviders.dialogs })
                ctl.connectRecorder(item.pageState)
            }
        }
        Loader {
            id: documentationTab
            active: root.tabsWanted || stack.currentIndex === 3
            Component.onCompleted: setSource("qrc:/Ombrix/documentation/widgets/DocumentationPage.qml",
                                             { objectName: "documentationTab", dialogs: AppProviders.dialogs })
            onLoaded: {
                item.dialogs = Qt.binding(function() { return AppProviders.dialogs })
                ctl.connectDocumentation(item.pageState)
            }
        }
    }

    // What the loaded tabs tell the page.
    Connections {
        target: simulatorTab.item
        // A lost connection stopped the simulation: said whatever tab is shown.
        function onStoppedByDisconnect(text) { snackBars.showError(text) }
        function onInfoShown(text) { snackBars.showInfo(text) }
    }
    Connections {
        target: recorderTab.item
        function onWarningShown(text) { snackBars.showError(text) }
        function onPageStateChanged() { ctl.connectRecorder(recorderTab.item.pageState) }
        function onDiscoverRequested(recordingId) { ctl.requestDiscover(recordingId) }
        // The recorder page is hidden by then: the page's own snack bar says it.
        function onAddToSimulationRequested() {
            const name = ctl.addToSimulation(recorderTab.item.pageState)
            if (name !== "")
                snackBars.showInfo(VlmTr.t("recorder.addedtosimulation.info", [name]))
        }
    }
    Connections {
        target: documentationTab.item
        function onPageStateChanged() { ctl.connectDocumentation(documentationTab.item.pageState) }
        function onTabRequested(index) { ctl.currentTab = index }
        function onErrorShown(text) { snackBars.showError(text) }
        function onInfoShown(text) { snackBars.showInfo(text) }
    }

    SnackBarMessenger {
        id: snackBars
    }

    // The recorder's messages tab: the topic viewer's views over the
    // messages of the recording that the tab loaded.
    Component {
        id: recordingMessagesView
        Item {
            id: messagesHolder
            property RecordingTabsState tabs: null
            property RecordingMessagesViewmodel messages: null
            RecordingTopicViewer { id: topicViewer; messages: messagesHolder.messages }
            Connections {
                target: messagesHolder.tabs
                function onMessagesRecordingChanged() { topicViewer.clearSelectedMessage() }
            }
            RecordingMessagesView {
                anchors.fill: parent
                messages: messagesHolder.messages
                viewer: topicViewer.viewer
            }
        }
    }

    Connections {
        target: AppProviders
        function onErrorShown(message) { snackBars.showError(message) }
    }

    // The rest of the page waits for the first frame of the window: it is
    // built on the next turn of the event loop once the frame's swap has
    // been reported (not inside that report), or at once when the window is
    // active by then, its user at work. The newsletter offer then follows.
    property bool _firstFrameSwapped: false
    Connections {
        id: firstFrame
        target: root.Window.window
        enabled: true
        function onFrameSwapped() {
            firstFrame.enabled = false
            root._firstFrameSwapped = true
            if (root.Window.window.active)
                root.windowShown = true
            Qt.callLater(root.completeAfterFirstFrame)
        }
    }
    Connections {
        target: root.Window.window
        enabled: root._firstFrameSwapped && !root.windowShown
        function onActiveChanged() {
            if (root.Window.window.active)
                root.windowShown = true
        }
    }
    function completeAfterFirstFrame() {
        root.windowShown = true
        root.tabsWanted = true
        ctl.offerNewsletter()
    }
}
