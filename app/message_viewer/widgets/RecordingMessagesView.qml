import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The messages tab of a recording: the recording's filters as chips that
// hide and show their messages, the status line, the topic viewer's command
// bar, and the topic viewer's view of the chosen mode over the loaded range
// with the selected message beside it. It lives with the topic viewer's
// screens, which the recorder's page already sits below; the recording tabs
// are given it as a component.
Item {
    id: root

    property RecordingMessagesViewmodel messages: null
    property MessageViewerViewmodel viewer: null

    // Built once both view models are given: the topic viewer's parts need theirs.
    Loader {
        anchors.fill: parent
        active: root.messages !== null && root.viewer !== null
        sourceComponent: content
    }

    Component {
        id: content
    ColumnLayout {
        spacing: 0

        RowLayout {
            objectName: "filterBar"
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 8

            Flow {
                Layout.fillWidth: true
                // A chip's pill reaches 20 past its item.
                spacing: 26
                rightPadding: 20
                Repeater {
                    model: root.messages ? root.messages.filterChips : []
                    delegate: FastTopicChip {
                        required property var modelData
                        objectName: "filterChip"
                        height: 28
                        width: textWidth
                        topic: modelData.filter
                        topicColor: modelData.hidden ? Qt.rgba(233 / 255, 233 / 255, 233 / 255, 1) : modelData.color
                        tappable: true
                        onTapped: root.messages.toggleFilter(modelData.filter)
                        HoverHandler { id: chipHover }
                        ToolTip.visible: chipHover.hovered
                        ToolTip.text: VlmTr.t(modelData.hidden ? "recordingmessages.showfilter.tooltip"
                                                               : "recordingmessages.hidefilter.tooltip")
                    }
                }
            }
            Label {
                objectName: "messagesStatus"
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                horizontalAlignment: Text.AlignRight
                textFormat: Text.PlainText
                text: root.messages ? root.messages.statusText : ""
                color: root.messages && root.messages.statusIsError ? CustomTheme.errorText : CustomTheme.secondaryText
            }
        }

        TopicsViewCommandBar {
            Layout.fillWidth: true
            viewModel: root.viewer
        }

        ProgressBar {
            objectName: "messagesProgress"
            Layout.fillWidth: true
            indeterminate: true
            visible: root.messages !== null && root.messages.loading
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Loader {
                objectName: "messagesView"
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: {
                    if (!root.viewer) return null
                    switch (root.viewer.topicViewMode) {
                    case MessageViewerViewmodel.Tree: return treeView
                    case MessageViewerViewmodel.Sequential: return sequentialView
                    case MessageViewerViewmodel.Fleet: return fleetView
                    case MessageViewerViewmodel.Sparkplug: return sparkplugView
                    default: return groupedView
                    }
                }
            }
            Loader {
                objectName: "messageDetail"
                Layout.preferredWidth: Math.min(480, root.width * 0.45)
                Layout.fillHeight: true
                active: root.viewer !== null && root.viewer.hasSelectedMessage
                visible: active
                sourceComponent: MessageDetailView { viewModel: root.viewer }
            }
        }
    }

    }

    Component { id: groupedView; GroupedMessagesViewer { viewModel: root.viewer } }
    Component { id: treeView; TreeMessagesViewer { viewModel: root.viewer } }
    Component { id: sequentialView; SequentialMessagesViewer { viewModel: root.viewer } }
    Component { id: fleetView; FleetViewer { fleetView: root.viewer.fleetView } }
    Component { id: sparkplugView; SparkplugViewer { sparkplugView: root.viewer.sparkplugView } }
}
