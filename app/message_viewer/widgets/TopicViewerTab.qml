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
        }
    }
    Component { id: groupedView; GroupedMessagesViewer { viewModel: root.viewModel } }
    Component { id: sequentialView; SequentialMessagesViewer { viewModel: root.viewModel } }
    Component { id: fleetView; FleetViewer { viewModel: root.viewModel } }
}
