import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The recorder tab: the recording list at the left; at the right the
// command bar, the busy line and the overview (the running recording, or
// nothing selected) or the tabs of the selected stored recording. The
// recorder's messages reach the user as an error dialog, the window's error
// bar (`warningShown`, which the main page shows) and a plain snack bar.
Item {
    id: root

    // The tab's state; made by the page from the service registry unless
    // `makesState` is false (the state is then given).
    property RecorderPageState pageState: null
    property bool makesState: true
    // The window's dialogs.
    property VlmDialogService dialogs: null
    // The messages tab's view (the topic viewer's screens, above the recorder).
    property Component messagesView: null

    readonly property RecorderViewmodel viewmodel: pageState ? pageState.viewmodel : null
    readonly property bool ready: pageState !== null && pageState.ready
    readonly property alias recorderDialogs: recorderDialogs
    readonly property string snackText: snack.visible ? snackLabel.text : ""

    signal warningShown(string text)
    // The documentation's discovery of a recording was asked for (the menu
    // offers it once the documentation takes the request).
    signal discoverRequested(string recordingId)
    // The selected recording is to be added to the simulation (the command
    // bar offers it once the simulator takes recordings).
    signal addToSimulationRequested(string recordingId)

    Component { id: stateMaker; RecorderPageState {} }
    Component.onCompleted: if (root.makesState && !root.pageState) root.pageState = stateMaker.createObject(root)
    Component.onDestruction: if (root.makesState && root.pageState) root.pageState.dispose()

    RecorderDialogs { id: recorderDialogs; page: root }

    Connections {
        target: root.pageState
        function onErrorShown(text) { recorderDialogs.showError(text) }
        function onWarningShown(text) { root.warningShown(text) }
        function onInfoShown(text) { root.showInfo(text) }
    }

    function showInfo(text) {
        snackLabel.text = text
        snack.visible = true
        snackTimer.restart()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: root.ready

        RecordingList {
            objectName: "recordingList"
            Layout.preferredWidth: 300
            Layout.fillHeight: true
            list: root.ready ? root.pageState.list : null
            dialogs: recorderDialogs
            viewmodel: root.viewmodel
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            RecorderCommandBar {
                objectName: "recorderCommandBar"
                Layout.fillWidth: true
                commands: root.ready ? root.pageState.commands : null
                dialogs: recorderDialogs
                selectedId: root.viewmodel ? root.viewmodel.selectedId : ""
                onAddToSimulationRequested: root.addToSimulationRequested(root.viewmodel.selectedId)
            }
            RecorderBusyLine {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: visible ? 8 : 0
                edits: root.viewmodel ? root.viewmodel.edits : null
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                readonly property bool tabsShown: root.viewmodel !== null && root.viewmodel.selectedId !== ""
                                                  && !root.viewmodel.liveSelected

                RecordingOverview {
                    objectName: "recorderOverview"
                    anchors.fill: parent
                    visible: !parent.tabsShown
                    overview: root.ready ? root.pageState.overview : null
                }
                Loader {
                    objectName: "recordingTabsLoader"
                    anchors.fill: parent
                    active: parent.tabsShown
                    sourceComponent: RecordingTabs {
                        objectName: "recordingTabs"
                        pageState: root.pageState
                        messagesView: root.messagesView
                        onErrorShown: (text) => root.warningShown(text)
                    }
                }
            }
        }
    }

    // The plain snack bar of the recorder's information.
    Rectangle {
        id: snack
        objectName: "recorderSnack"
        visible: false
        z: 100
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(parent.width - 32, Math.max(344, snackLabel.implicitWidth + 32))
        height: snackLabel.implicitHeight + 28
        radius: 4
        color: "#323232"
        Text {
            id: snackLabel
            anchors.fill: parent
            anchors.margins: 14
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            color: "white"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 14
        }
        MouseArea { anchors.fill: parent; onClicked: snack.visible = false }
    }
    Timer { id: snackTimer; interval: 4000; onTriggered: snack.visible = false }
}
