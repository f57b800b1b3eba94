import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The topic viewer tab: the view of the view model's current mode over the
// live messages with the selected message in full beside it, or the recent
// projects and the maker's banner while no project is open. Only the view on show is built, so the others cost nothing
// while messages arrive; the tree keeps its expansion in the view model.
Item {
    id: root

    required property MessageViewerViewmodel viewModel
    readonly property alias currentView: body.item
    readonly property alias detailView: detail.item
    readonly property alias subscriptionPanel: subscriptionPanel
    readonly property alias commandBar: commandBar

    // The publish dialog, empty or filled in from the selected message; the
    // command bar opens it empty. Gives the dialog's future.
    function openPublishDialog(fromSelection) {
        return AppProviders.dialogs.openSimple({ title: VlmTr.t("publishtopicdialog.title"), content: publishDialog,
                                                 contentProperties: { prefillFrom: fromSelection ? root.viewModel : null },
                                                 width: 760 }, root)
    }

    // A rebirth of these edge nodes ("group/node"), confirmed first while the
    // view model asks for it; a snack bar tells how many commands went out.
    function requestRebirth(edgeNodes) { rebirth.request(edgeNodes) }

    RebirthRequester {
        id: rebirth
        objectName: "rebirthRequester"
        viewModel: root.viewModel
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
        return AppProviders.dialogs.openSimple({ title: VlmTr.t("savebufferdialog.title"), content: saveBufferDialog,
                                                 contentProperties: { name: root.viewModel.defaultRecordingName,
                                                                      messageCount: root.viewModel.messageCount,
                                                                      droppedCount: root.viewModel.droppedCount },
                                                 width: 520 }, root)
    }

    Connections {
        target: root.viewModel
        function onRecordingSaved(name, messageCount) {
            root.showSnack(VlmTr.t("topicsviewer_commandbar.saverecording.done", [name, String(messageCount)]))
        }
        function onRecordingSaveFailed(message) {
            AppProviders.showError(VlmTr.t("topicsviewer_commandbar.saverecording.error", [message]))
        }
    }

    // The retained messages under `filter` are to be shown ("#" for all).
    signal retainedRequested(string filter)

    NoProjectView {
        objectName: "noProjectView"
        anchors.fill: parent
        recentProjects: Component { RecentProjectsPanel {} }
        visible: !AppProviders.project.isProjectOpen
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: AppProviders.project.isProjectOpen

        // The open project's subscriptions, above the view.
        TopicSubscriptionPanel {
            id: subscriptionPanel
            objectName: "topicSubscriptionPanel"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            viewModel: root.viewModel
        }

        TopicsViewCommandBar {
            id: commandBar
            objectName: "topicsViewCommandBar"
            Layout.fillWidth: true
            viewModel: root.viewModel
            onPublishRequested: if (AppProviders.project.isProjectOpen) root.openPublishDialog(false)
            onRetainedRequested: root.retainedRequested("#")
            saveBufferAvailable: true
            onSaveBufferRequested: root.openSaveBufferDialog()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Loader {
                id: body
                objectName: "topicViewBody"
                Layout.fillWidth: true
                Layout.fillHeight: true
                active: AppProviders.project.isProjectOpen
                sourceComponent: {
                    switch (root.viewModel.topicViewMode) {
                    case MessageViewerViewmodel.Tree: return treeView
                    case MessageViewerViewmodel.Sequential: return sequentialView
                    case MessageViewerViewmodel.Sparkplug: return sparkplugView
                    case MessageViewerViewmodel.Fleet: return fleetView
                    default: return groupedView
                    }
                }
            }

            // The selected message in full; it exists while a message is
            // selected, and keeps its state from one selection to the next.
            Loader {
                id: detail
                objectName: "messageDetail"
                active: AppProviders.project.isProjectOpen && root.viewModel.hasSelectedMessage
                visible: active
                Layout.fillHeight: true
                Layout.preferredWidth: Math.max(440, root.width * 0.42)
                sourceComponent: MessageDetailView {
                    viewModel: root.viewModel
                    onEditRequested: root.openPublishDialog(true)
                    onRebirthRequested: (topic) => rebirth.requestForTopic(topic)
                }
            }
        }
    }

    Component { id: publishDialog; PublishTopicDialog {} }
    Component {
        id: saveBufferDialog
        SaveBufferDialog { onSaved: (name) => root.viewModel.saveBufferAs(name) }
    }
    Component {
        id: treeView
        TreeMessagesViewer {
            viewModel: root.viewModel
            retainedScanAvailable: true
            onRetainedRequested: (filter) => root.retainedRequested(filter)
            onRebirthRequested: (edgeNodes) => root.requestRebirth(edgeNodes)
        }
    }
    Component { id: groupedView; GroupedMessagesViewer { viewModel: root.viewModel } }
    Component { id: sequentialView; SequentialMessagesViewer { viewModel: root.viewModel } }
    Component {
        id: sparkplugView
        SparkplugViewer {
            viewModel: root.viewModel
            onRebirthRequested: (groupId, edgeNodeId) => root.requestRebirth([groupId + "/" + edgeNodeId])
        }
    }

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
    Component { id: fleetView; FleetViewer { viewModel: root.viewModel } }
}
