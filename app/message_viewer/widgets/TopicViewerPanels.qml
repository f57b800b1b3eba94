import QtQuick
import QtQuick.Layouts
import Ombrix

// The topic viewer tab's panels while a project is open: the project's
// subscriptions and the command bar above the view of the current mode, and
// the selected message in full beside it. A file of its own that the tab
// builds once the window has shown its first frame (or when a project opens
// before that), so that the window's start loads none of its screens.
ColumnLayout {
    id: panels

    required property TopicViewerTab tab
    readonly property alias currentView: body.item
    readonly property alias detailView: detail.item
    readonly property alias subscriptionPanel: subscriptionPanel
    readonly property alias commandBar: commandBar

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
        viewModel: panels.tab.viewModel
    }

    TopicsViewCommandBar {
        id: commandBar
        objectName: "topicsViewCommandBar"
        Layout.fillWidth: true
        viewModel: panels.tab.viewModel
        onPublishRequested: if (AppProviders.project.isProjectOpen) panels.tab.openPublishDialog(false)
        onRetainedRequested: panels.tab.retainedRequested("#")
        saveBufferAvailable: true
        onSaveBufferRequested: panels.tab.openSaveBufferDialog()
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
            sourceComponent: active ? panels.tab.screens().view(panels.tab.viewModel.topicViewMode) : null
        }

        // The selected message in full; it exists while a message is
        // selected, and keeps its state from one selection to the next.
        Loader {
            id: detail
            objectName: "messageDetail"
            active: AppProviders.project.isProjectOpen && panels.tab.viewModel.hasSelectedMessage
            visible: active
            Layout.fillHeight: true
            Layout.preferredWidth: Math.max(440, panels.tab.width * 0.42)
            sourceComponent: active ? panels.tab.screens().detailView : null
        }
    }
}
