import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ombrix

// The topic viewer tab: the view of the view model's current mode over the
// live messages, or the recent projects and the maker's banner while no
// project is open. Only the view on show is built, so the others cost nothing
// while messages arrive; the tree keeps its expansion in the view model.
Item {
    id: root

    required property MessageViewerViewmodel viewModel
    readonly property alias currentView: body.item

    NoProjectView {
        objectName: "noProjectView"
        anchors.fill: parent
        recentProjects: Component { RecentProjectsPanel {} }
        visible: !AppProviders.project.isProjectOpen
    }

    Loader {
        id: body
        objectName: "topicViewBody"
        anchors.fill: parent
        active: AppProviders.project.isProjectOpen
        visible: active
        sourceComponent: {
            switch (root.viewModel.topicViewMode) {
            case MessageViewerViewmodel.Tree: return treeView
            case MessageViewerViewmodel.Sequential: return sequentialView
            default: return groupedView
            }
        }
    }

    Component { id: treeView; TreeMessagesViewer { viewModel: root.viewModel } }
    Component { id: groupedView; GroupedMessagesViewer { viewModel: root.viewModel } }
    Component { id: sequentialView; SequentialMessagesViewer { viewModel: root.viewModel } }
}
