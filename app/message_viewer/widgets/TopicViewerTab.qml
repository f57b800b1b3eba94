import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The topic viewer tab: the view of the view model's current mode over the
// live messages with the selected message in full beside it, or the recent
// projects and the maker's banner while no project is open. Only the view on show is built, so the others cost nothing
// while messages arrive; the tree keeps its expansion in the view model.
// The views, the detail and the dialogs come from TopicViewerScreens, which
// loads when one of them is first needed, not with the window; the panels
// around them come from TopicViewerPanels, built once the window is up.
Item {
    id: root

    required property MessageViewerViewmodel viewModel
    // Set once the window has shown its first frame: the project's panels,
    // hidden while no project is open, are built then or when a project
    // opens, whichever comes first, and kept from then on.
    property bool windowShown: false
    readonly property Item currentView: root._panels ? root._panels.currentView : null
    readonly property Item detailView: root._panels ? root._panels.detailView : null
    readonly property Item subscriptionPanel: root._panels ? root._panels.subscriptionPanel : null
    readonly property Item commandBar: root._panels ? root._panels.commandBar : null

    // The publish dialog, empty or filled in from the selected message; the
    // command bar opens it empty. Gives the dialog's future.
    function openPublishDialog(fromSelection) {
        return AppProviders.dialogs.openSimple({ title: VlmTr.t("publishtopicdialog.title"), content: root.screens().publishDialog,
                                                 contentProperties: { prefillFrom: fromSelection ? root.viewModel : null },
                                                 width: 760 }, root)
    }

    // A rebirth of these edge nodes ("group/node"), confirmed first while the
    // view model asks for it; a snack bar tells how many commands went out.
    function requestRebirth(edgeNodes) { rebirth.request(edgeNodes) }
    // The same for the edge node of a message's topic.
    function requestRebirthForTopic(topic) { rebirth.requestForTopic(topic) }

    // The screens of TopicViewerScreens, built the first time one is needed.
    function screens() {
        if (!root._built.screens)
            root._built.screens = screensFile.component().createObject(root, { tab: root })
        return root._built.screens
    }
    // Holds the built screens; a plain object, so that building them from
    // inside a binding notifies nothing.
    property var _built: ({})
    LazyComponent { id: screensFile; source: "qrc:/Ombrix/message_viewer/widgets/TopicViewerScreens.qml" }

    RebirthRequester {
        id: rebirth
        objectName: "rebirthRequester"
        sparkplugView: root.viewModel ? root.viewModel.sparkplugView : null
        onConfirmationNeeded: (question) => {
            const choice = { dontAsk: false }
            const future = AppProviders.dialogs.open({ type: BaseDialogType.YesNo, title: "", content: rebirthQuestion,
                                                       contentProperties: { question: question, choice: choice } }, root)
            future.settled.connect(function() { rebirth.answer(!future.hasFailed && future.value === true, choice.dontAsk) })
        }
        onSnack: (text, error) => {
            if (error) {
                AppProviders.showError(text)
            } else {
                root.showSnack(text)
            }
        }
    }
    Component {
        id: rebirthQuestion
        ColumnLayout {
            property string question
            property var choice
            spacing: 0
            Label {
                objectName: "rebirthQuestion"
                Layout.fillWidth: true
                text: parent.question
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Item { Layout.preferredHeight: 12 }
            CheckBox {
                objectName: "rebirthDontAsk"
                text: VlmTr.t("sparkplug.rebirth.dontask.label")
                onToggled: parent.choice.dontAsk = checked
            }
        }
    }

    // The save-buffer dialog; a name chosen there saves every buffered
    // message as a new recording, and a failure shows in the error bar.
    function openSaveBufferDialog() {
        return AppProviders.dialogs.openSimple({ title: VlmTr.t("savebufferdialog.title"), content: root.screens().saveBufferDialog,
                                                 contentProperties: { name: root.viewModel.bufferSaver.defaultRecordingName,
                                                                      messageCount: root.viewModel.bufferSaver.messageCount,
                                                                      droppedCount: root.viewModel.bufferSaver.droppedCount },
                                                 width: 520 }, root)
    }

    Connections {
        target: root.viewModel ? root.viewModel.bufferSaver : null
        function onRecordingSaved(name, messageCount) {
            root.showSnack(VlmTr.plural("topicsviewer_commandbar.saverecording.done", messageCount, [name, String(messageCount)]))
        }
        function onRecordingSaveFailed(message) {
            AppProviders.showError(VlmTr.t("topicsviewer_commandbar.saverecording.error", [message]))
        }
    }

    // Behind another tab the viewer does no work for the messages that come;
    // chosen again, its screens catch up at once.
    Binding {
        target: root.viewModel
        property: "shown"
        value: root.visible
        when: root.viewModel !== null
    }

    // The retained messages under `filter` are to be shown ("#" for all).
    signal retainedRequested(string filter)

    NoProjectView {
        objectName: "noProjectView"
        anchors.fill: parent
        recentProjects: Component { RecentProjectsPanel {} }
        visible: !AppProviders.project.isProjectOpen
    }

    // The open project's panels (TopicViewerPanels), built once wanted and
    // kept from then on.
    property Item _panels: null
    readonly property bool _panelsWanted: AppProviders.project.isProjectOpen || root.windowShown
    on_PanelsWantedChanged: if (root._panelsWanted) root.buildPanels()
    Component.onCompleted: if (root._panelsWanted) root.buildPanels()
    function buildPanels() {
        if (!root._panels)
            root._panels = panelsFile.component().createObject(root, { tab: root })
    }
    LazyComponent { id: panelsFile; source: "qrc:/Ombrix/message_viewer/widgets/TopicViewerPanels.qml" }

    // A plain message at the bottom (a sent rebirth request, a saved
    // recording); it goes after four seconds.
    function showSnack(text) {
        rebirthSnackText.text = text
        rebirthSnack.visible = true
        rebirthSnackTimer.restart()
    }

    Rectangle {
        id: rebirthSnack
        objectName: "rebirthSnack"
        visible: false
        z: 1000
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(parent.width - 32, Math.max(344, rebirthSnackText.implicitWidth + 32))
        height: rebirthSnackText.implicitHeight + 28
        radius: 4
        color: "#323232"
        Text {
            id: rebirthSnackText
            objectName: "rebirthSnackText"
            anchors.fill: parent
            anchors.margins: 14
            color: "white"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
        }
        Timer {
            id: rebirthSnackTimer
            interval: 4000
            onTriggered: rebirthSnack.visible = false
        }
    }
}
