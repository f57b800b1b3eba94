import QtQuick
import VlmKit
import Ombrix

// The simulator tab's dialogs: each opens its dialog over the window on a
// copy of what it edits, waits until it closes and hands a result to the
// tab's view model (a cancelled dialog changes nothing); the delete
// confirmations; clearing the retained messages; and the fault menus of
// robots and edge nodes. The command bar and the simulation list use them.
QtObject {
    id: root

    // The item the dialogs are opened from (the simulator page).
    property Item page: null
    property SimulatorViewmodel viewmodel: null
    // The window's dialogs.
    property VlmDialogService service: null
    // Whether the page still stands: a result that arrives afterwards is dropped.
    readonly property bool alive: page !== null && viewmodel !== null && !viewmodel.disposed

    // A plain message for the bar at the bottom of the window.
    signal infoShown(string text)

    // Made here over the registry's services unless given.
    property SimulatorDialogsState state: SimulatorDialogsState { viewmodel: root.viewmodel }

    // Opens the dialog body `content` with `properties` in a frame `width`
    // wide; `done` gets what it returned when it closed with a value.
    function _show(titleKey, content, properties, width, done) {
        if (!root.service || !root.page) return
        const future = root.service.openSimple({ title: VlmTr.t(titleKey), content: content,
                                                 contentProperties: properties, width: width }, root.page)
        const finish = function() {
            const value = future.value
            if (value !== undefined && value !== null && value !== "" && root.alive) done(String(value))
        }
        if (future.done) finish()
        else future.finished.connect(finish)
    }
    // The delete confirmation; `done` runs only when it was confirmed.
    function _confirmDelete(message, done) {
        if (!root.service || !root.page) return
        const future = root.service.open({ type: BaseDialogType.Delete, title: "", message: message, showCancel: true },
                                         root.page)
        const finish = function() { if (future.value === true && root.alive) done() }
        if (future.done) finish()
        else future.finished.connect(finish)
    }

    // ---- devices ----
    function addDevice() {
        const vm = root.state.newDeviceDialog()
        if (vm) root._show("simulator.devicedialog.add.title", deviceDialog, { viewmodel: vm }, 480,
                           json => root.viewmodel.byId.addDeviceJson(json))
    }
    function addRecordedDevice() {
        const vm = root.state.newRecordedDeviceDialog()
        if (vm) root._show("recordeddevice.add.title", recordedDialog, { viewmodel: vm, dialogs: root.service }, 640,
                           json => root.viewmodel.byId.addDeviceJson(json))
    }
    function addVda5050Device() {
        const vm = root.state.newVda5050DeviceDialog()
        if (vm) root._show("vda5050device.add.title", vdaDialog, { viewmodel: vm }, 840,
                           json => root.viewmodel.byId.addDeviceJson(json))
    }
    function addSparkplugDevice() {
        const vm = root.state.newSparkplugDeviceDialog()
        if (vm) root._show("sparkplugdevice.add.title", sparkplugDialog, { viewmodel: vm, dialogs: root.service }, 840,
                           json => root.viewmodel.byId.addDeviceJson(json))
    }
    function editDevice(deviceId) {
        if (!root.viewmodel) return
        const vm = root.state.editDeviceDialog(deviceId)
        if (!vm) return
        const apply = json => root.viewmodel.byId.updateDeviceJson(json)
        switch (root.viewmodel.byId.deviceKind(deviceId)) {
        case "generated":
            root._show("simulator.devicedialog.edit.title", deviceDialog, { viewmodel: vm }, 480, apply)
            break
        case "recorded":
            root._show("recordeddevice.edit.title", recordedDialog, { viewmodel: vm, dialogs: root.service }, 640, apply)
            break
        case "vda5050":
            root._show("vda5050device.edit.title", vdaDialog, { viewmodel: vm }, 840, apply)
            break
        case "sparkplug":
            root._show("sparkplugdevice.edit.title", sparkplugDialog, { viewmodel: vm, dialogs: root.service }, 840, apply)
            break
        }
    }
    function deleteDevice(deviceId) {
        if (!root.viewmodel || root.viewmodel.byId.deviceKind(deviceId) === "") return
        root._confirmDelete(VlmTr.t("simulator.deletedevice.confirm", [root.viewmodel.byId.deviceName(deviceId)]),
                            () => root.viewmodel.byId.deleteDeviceId(deviceId))
    }

    // ---- topics ----
    // A new topic of the device (the command bar passes the device that
    // `deviceForNewTopicId` gave, made before the dialog opens).
    function addTopic(deviceId) {
        const vm = root.state.addTopicDialog(deviceId)
        if (vm) root._show("simulator.topicdialog.add.title", topicDialog, { viewmodel: vm, dialogs: root.service }, 960,
                           json => root.viewmodel.byId.addTopicJson(deviceId, json))
    }
    function editTopic(deviceId, topicId) {
        const vm = root.state.editTopicDialog(deviceId, topicId)
        if (vm) root._show("simulator.topicdialog.edit.title", topicDialog, { viewmodel: vm, dialogs: root.service }, 960,
                           json => root.viewmodel.byId.updateTopicJson(deviceId, json))
    }
    function deleteTopic(deviceId, topicId) {
        if (!root.viewmodel || root.viewmodel.byId.topicJson(deviceId, topicId) === "") return
        root._confirmDelete(VlmTr.t("simulator.deletetopic.confirm", [root.viewmodel.byId.topicText(deviceId, topicId)]),
                            () => root.viewmodel.byId.deleteTopicId(deviceId, topicId))
    }

    // ---- the whole simulation ----
    // Sends the empty retained messages at once and says how many.
    function clearRetained() {
        if (!root.viewmodel) return
        const sent = root.viewmodel.clearRetained()
        root.infoShown(VlmTr.t("simulator.clearretained.done", [sent]))
    }

    // ---- fault menus ----
    function showRobotFaultMenu(deviceId, instance, parentItem) {
        if (!root.page || !parentItem) return
        robotMenu.menuState = root.state.robotFaultMenu(deviceId, instance)
        root._popup(robotMenu, parentItem)
    }
    function showSparkplugFaultMenu(deviceId, edgeNodeId, parentItem) {
        if (!root.page || !parentItem) return
        sparkplugMenu.menuState = root.state.sparkplugFaultMenu(deviceId, edgeNodeId)
        root._popup(sparkplugMenu, parentItem)
    }
    // Under the button, kept inside the window (to its left when the
    // button sits at the right edge).
    function _popup(menu, parentItem) {
        const window = root.page.Window.window
        const overlay = window ? window.contentItem : root.page
        const at = parentItem.mapToItem(overlay, 0, parentItem.height)
        menu.parent = overlay
        menu.x = Math.max(0, Math.min(at.x + parentItem.width - menu.implicitWidth, overlay.width - menu.implicitWidth))
        menu.y = Math.max(0, Math.min(at.y, overlay.height - menu.implicitHeight))
        menu.open()
    }

    property Component deviceDialog: Component { DeviceEditDialog {} }
    property Component recordedDialog: Component { RecordedDeviceDialog {} }
    property Component vdaDialog: Component { Vda5050DeviceDialog {} }
    property Component sparkplugDialog: Component { SparkplugDeviceDialog {} }
    property Component topicDialog: Component { TopicEditDialog {} }

    property RobotFaultMenu robotMenu: RobotFaultMenu { objectName: "robotFaultMenu" }
    property SparkplugFaultMenu sparkplugMenu: SparkplugFaultMenu { objectName: "sparkplugFaultMenu" }
}
