import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The tabs of a stored recording under its head: Overview, Timeline,
// Messages, Charts and Compare. All five stay built; the selected one is
// told what to show after each frame in which the recorder view model
// notified, and only when that changed.
Item {
    id: root

    property RecorderPageState pageState: null
    // The messages tab's view, from the topic viewer's screens above the
    // recorder: it gets `messages` (RecordingMessagesViewmodel) and `tabs`.
    property Component messagesView: null
    readonly property RecordingTabsState tabsState: state
    readonly property alias tabBar: bar

    signal errorShown(string text)

    RecordingTabsState {
        id: state
        recorder: root.pageState ? root.pageState.viewmodel : null
        currentIndex: bar.currentIndex
        onErrorShown: (text) => root.errorShown(text)
    }
    Connections {
        target: root.pageState ? root.pageState.viewmodel : null
        function onChanged() { Qt.callLater(state.showActive) }
    }
    Component.onCompleted: Qt.callLater(state.showActive)
    Component.onDestruction: state.dispose()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RecordingHeadView {
            objectName: "recordingHead"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 4
            head: state.head
        }
        TabBar {
            id: bar
            objectName: "recordingTabBar"
            Layout.fillWidth: true
            Repeater {
                model: ["recorder.tab.overview", "recorder.tab.timeline", "recorder.tab.messages",
                        "recorder.tab.charts", "recorder.tab.compare"]
                delegate: TabButton {
                    required property string modelData
                    required property int index
                    objectName: "recordingTab" + index
                    text: VlmTr.t(modelData)
                    width: implicitWidth
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: CustomTheme.shade(300) }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: bar.currentIndex
            RecordingOverview {
                objectName: "overviewTab"
                overview: root.pageState ? root.pageState.overview : null
            }
            RecordingTimeline { objectName: "timelineTab"; viewmodel: state.timeline }
            Loader {
                objectName: "messagesTab"
                active: root.messagesView !== null
                sourceComponent: root.messagesView
                onLoaded: {
                    item.tabs = state
                    item.messages = state.messages
                }
            }
            RecordingChartsView { objectName: "chartsTab"; viewmodel: state.charts }
            RecordingCompareView { objectName: "compareTab"; viewmodel: state.compare }
        }
    }
}
