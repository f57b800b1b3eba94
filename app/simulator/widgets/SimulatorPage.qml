import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The simulator tab: the command bar above the simulation list. The main
// page makes it once and keeps it while other tabs are shown, so its state
// follows the simulator all the time. A refused start opens the error
// dialog; a stop caused by a lost connection is passed up as
// `stoppedByDisconnect` for the window's error bar, whatever tab is shown,
// and never after the page is gone. The list's requests for dialogs and
// fault menus come out as the signals below.
Item {
    id: root

    // The tab's state; made by the page from the service registry unless
    // `makesState` is false (the state is then given).
    property SimulatorPageState pageState: null
    property bool makesState: true
    // The window's dialogs.
    property VlmDialogService dialogs: null

    readonly property SimulatorViewmodel viewmodel: pageState ? pageState.viewmodel : null
    readonly property bool ready: pageState !== null && pageState.ready
    readonly property alias list: simulationList

    signal stoppedByDisconnect(string text)
    // A plain message for the window's bar (how many retained topics were cleared).
    signal infoShown(string text)
    signal editDeviceRequested(string deviceId)
    signal deleteDeviceRequested(string deviceId)
    signal editTopicRequested(string deviceId, string topicId)
    signal deleteTopicRequested(string deviceId, string topicId)
    signal robotFaultMenuRequested(string deviceId, int instance, Item anchor)
    signal sparkplugFaultMenuRequested(string deviceId, string edgeNodeId, Item anchor)

    Component { id: stateMaker; SimulatorPageState {} }
    Component.onCompleted: if (root.makesState && !root.pageState) root.pageState = stateMaker.createObject(root)
    Component.onDestruction: if (root.makesState && root.pageState) root.pageState.dispose()

    function showError(text) {
        if (!root.dialogs) return
        root.dialogs.open({ type: BaseDialogType.Error, title: VlmTr.t("simulator.cannotstart.title"), message: text },
                          root)
    }

    // The dialogs and fault menus of the command bar and the list.
    readonly property alias simulatorDialogs: simulatorDialogs
    SimulatorDialogs {
        id: simulatorDialogs
        page: root
        viewmodel: root.viewmodel
        service: root.dialogs
        onInfoShown: (text) => root.infoShown(text)
    }
    onEditDeviceRequested: (deviceId) => simulatorDialogs.editDevice(deviceId)
    onDeleteDeviceRequested: (deviceId) => simulatorDialogs.deleteDevice(deviceId)
    onEditTopicRequested: (deviceId, topicId) => simulatorDialogs.editTopic(deviceId, topicId)
    onDeleteTopicRequested: (deviceId, topicId) => simulatorDialogs.deleteTopic(deviceId, topicId)
    onRobotFaultMenuRequested: (deviceId, instance, anchor) => simulatorDialogs.showRobotFaultMenu(deviceId, instance, anchor)
    onSparkplugFaultMenuRequested: (deviceId, edgeNodeId, anchor) =>
        simulatorDialogs.showSparkplugFaultMenu(deviceId, edgeNodeId, anchor)

    Connections {
        target: root.pageState
        function onErrorShown(text) { root.showError(text) }
        function onStoppedByDisconnect(text) { root.stoppedByDisconnect(text) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: root.ready

        SimulatorCommandBar {
            id: commandBar
            objectName: "simulatorCommandBar"
            Layout.fillWidth: true
            viewmodel: root.viewmodel
            dialogs: simulatorDialogs
        }
        SimulationList {
            id: simulationList
            objectName: "simulationList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            viewmodel: root.viewmodel
            rows: root.ready ? root.pageState.list : null
            onEditDeviceRequested: (deviceId) => root.editDeviceRequested(deviceId)
            onDeleteDeviceRequested: (deviceId) => root.deleteDeviceRequested(deviceId)
            onEditTopicRequested: (deviceId, topicId) => root.editTopicRequested(deviceId, topicId)
            onDeleteTopicRequested: (deviceId, topicId) => root.deleteTopicRequested(deviceId, topicId)
            onRobotFaultMenuRequested: (deviceId, instance, anchor) =>
                root.robotFaultMenuRequested(deviceId, instance, anchor)
            onSparkplugFaultMenuRequested: (deviceId, edgeNodeId, anchor) =>
                root.sparkplugFaultMenuRequested(deviceId, edgeNodeId, anchor)
        }
    }
}
