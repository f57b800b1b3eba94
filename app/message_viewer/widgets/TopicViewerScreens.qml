import QtQuick
import QtQuick.Controls.Material
import Ombrix

// What the topic viewer tab shows only once a project is open or a dialog is
// asked for: the view of each mode, the selected message in full and the
// tab's dialogs. A file of its own that the tab builds the first time it needs
// one of them, so that the window's start loads none of their screens.
QtObject {
    id: screens

    required property TopicViewerTab tab

    // The view of a mode of the view model; the grouped one by default.
    function view(mode) {
        switch (mode) {
        case MessageViewerViewmodel.Tree: return screens.treeView
        case MessageViewerViewmodel.Sequential: return screens.sequentialView
        case MessageViewerViewmodel.Sparkplug: return screens.sparkplugView
        case MessageViewerViewmodel.Fleet: return screens.fleetView
        default: return screens.groupedView
        }
    }

    readonly property Component treeView: Component {
        TreeMessagesViewer {
            viewModel: screens.tab.viewModel
            retainedScanAvailable: true
            onRetainedRequested: (filter) => screens.tab.retainedRequested(filter)
            onRebirthRequested: (edgeNodes) => screens.tab.requestRebirth(edgeNodes)
        }
    }
    // The tab lies on the page's background.
    readonly property Component groupedView: Component {
        GroupedMessagesViewer { viewModel: screens.tab.viewModel; backdrop: screens.tab.Material.backgroundColor }
    }
    readonly property Component sequentialView: Component { SequentialMessagesViewer { viewModel: screens.tab.viewModel } }
    readonly property Component sparkplugView: Component {
        SparkplugViewer {
            sparkplugView: screens.tab.viewModel.sparkplugView
            onRebirthRequested: (groupId, edgeNodeId) => screens.tab.requestRebirth([groupId + "/" + edgeNodeId])
        }
    }
    readonly property Component fleetView: Component { FleetViewer { fleetView: screens.tab.viewModel.fleetView } }

    // The selected message in full.
    readonly property Component detailView: Component {
        MessageDetailView {
            viewModel: screens.tab.viewModel
            onEditRequested: screens.tab.openPublishDialog(true)
            onRebirthRequested: (topic) => screens.tab.requestRebirthForTopic(topic)
        }
    }

    readonly property Component publishDialog: Component { PublishTopicDialog {} }
    readonly property Component saveBufferDialog: Component {
        SaveBufferDialog { onSaved: (name) => screens.tab.viewModel.bufferSaver.saveBufferAs(name) }
    }
}
