import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the VDA 5050 device dialog (840 wide with its frame): the
// robots tab (name, robots, version, ids, layout) and the simulation tab
// (orders, driving, messages, version 3 features) over one form, then where
// the robots publish and at what rate, the findings and the buttons. Save
// (or Enter in a field) closes the dialog with the device's JSON text when
// nothing stands in the way, else shows the tab with the first fault.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null
    property Vda5050DeviceViewmodel viewmodel: null

    readonly property alias tabBar: tabBar
    readonly property alias saveButton: saveBtn
    readonly property alias cancelButton: cancelBtn

    signal saved(string deviceJson)

    function control(name) { return root.viewmodel ? root.viewmodel.control(name) : null }
    function save() {
        if (!root.viewmodel) return
        const json = root.viewmodel.saveJson()
        if (json === "") {
            const tab = root.viewmodel.tabWithErrors()
            if (tab >= 0) tabBar.currentIndex = tab
            return
        }
        root.saved(json)
        if (root.dialog) root.dialog.controller.closeWith(json)
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }

    Material.accent: CustomTheme.accent
    spacing: 8
    implicitWidth: 792

    Component.onCompleted: nameField.input.field.forceActiveFocus()
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { if (root.viewmodel) root.viewmodel.dispose() }
    }

    component Field: ColumnLayout {
        id: fieldBox
        property string controlName
        property string label
        property string helper: ""
        property alias input: input
        spacing: 0
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        VlmReactiveTextField {
            id: input
            objectName: fieldBox.controlName + "Field"
            Layout.fillWidth: true
            control: root.control(fieldBox.controlName)
            label: fieldBox.label
            onAccepted: root.save()
        }
        Text {
            visible: fieldBox.helper !== "" && input.control !== null && input.control.errorText === ""
            Layout.fillWidth: true
            text: fieldBox.helper
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 12
            color: CustomTheme.secondaryText
        }
    }
    component Section: Label {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 6
        font.pixelSize: 14
        font.weight: Font.Medium
        color: CustomTheme.primaryText
    }
    component Row4: RowLayout {
        Layout.fillWidth: true
        spacing: 16
    }
    component Check: CheckboxField {
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        formGroup: root.viewmodel ? root.viewmodel.form : null
    }

    TabBar {
        id: tabBar
        objectName: "vdaTabs"
        Layout.fillWidth: true
        TabButton { objectName: "robotsTab"; text: VlmTr.t("vda5050device.robots.tab") }
        TabButton { objectName: "simulationTab"; text: VlmTr.t("vda5050device.simulation.tab") }
    }

    // Both tabs stay built: the hidden one keeps its values and its rules.
    Item {
        Layout.fillWidth: true
        implicitHeight: Math.max(robotsPage.implicitHeight, simulationPage.implicitHeight)
        ColumnLayout {
            id: robotsPage
            objectName: "robotsPage"
            width: parent.width
            visible: tabBar.currentIndex === 0
            spacing: 10
            Row4 {
                Field { id: nameField; controlName: "name"; label: VlmTr.t("simulator.devicedialog.name.label"); Layout.preferredWidth: 2 }
                Field { controlName: "robots"; label: VlmTr.t("vda5050device.robots.label") }
                Field { controlName: "firstInstance"; label: VlmTr.t("simulator.devicedialog.firstinstance.label") }
            }
            Section { text: VlmTr.t("vda5050device.robots.section") }
            Row4 {
                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    Label {
                        text: VlmTr.t("vda5050device.version.label")
                        font.pixelSize: 12
                        color: CustomTheme.secondaryText
                    }
                    ComboBox {
                        objectName: "versionBox"
                        Layout.fillWidth: true
                        model: root.viewmodel ? root.viewmodel.versionLabels : []
                        currentIndex: root.control("version") && root.control("version").value === "v2" ? 0 : 1
                        onActivated: index => root.control("version").updateFromUser(index === 0 ? "v2" : "v3")
                    }
                }
                Field { controlName: "interfaceName"; label: VlmTr.t("vda5050device.interfacename.label") }
                Field { controlName: "manufacturer"; label: VlmTr.t("vda5050device.manufacturer.label") }
                Field {
                    controlName: "serialNumber"
                    label: VlmTr.t("vda5050device.serialnumber.label")
                    helper: VlmTr.t("vda5050device.serialnumber.helper")
                }
            }
            Section { text: VlmTr.t("vda5050device.layout.section") }
            Row4 {
                Field { controlName: "columns"; label: VlmTr.t("vda5050device.columns.label") }
                Field { controlName: "rows"; label: VlmTr.t("vda5050device.rows.label") }
                Field { controlName: "spacing"; label: VlmTr.t("vda5050device.spacing.label") }
                Field { controlName: "chargingStations"; label: VlmTr.t("vda5050device.chargingstations.label") }
                Field { controlName: "mapId"; label: VlmTr.t("vda5050device.mapid.label"); Layout.preferredWidth: 2 }
            }
        }
        ColumnLayout {
            id: simulationPage
            objectName: "simulationPage"
            width: parent.width
            visible: tabBar.currentIndex === 1
            spacing: 10
            Section { text: VlmTr.t("vda5050device.orders.section"); Layout.topMargin: 0 }
            Row4 {
                Field { controlName: "minOrderNodes"; label: VlmTr.t("vda5050device.minnodes.label") }
                Field { controlName: "maxOrderNodes"; label: VlmTr.t("vda5050device.maxnodes.label") }
                Field { controlName: "horizonNodes"; label: VlmTr.t("vda5050device.horizon.label"); helper: VlmTr.t("vda5050device.horizon.helper") }
                Field { controlName: "actionPercent"; label: VlmTr.t("vda5050device.actions.label") }
            }
            Row4 {
                Field { controlName: "minActionSec"; label: VlmTr.t("vda5050device.minaction.label") }
                Field { controlName: "maxActionSec"; label: VlmTr.t("vda5050device.maxaction.label") }
                Field { controlName: "minIdleSec"; label: VlmTr.t("vda5050device.minidle.label") }
                Field { controlName: "maxIdleSec"; label: VlmTr.t("vda5050device.maxidle.label") }
            }
            Section { text: VlmTr.t("vda5050device.driving.section") }
            Row4 {
                Field { controlName: "speed"; label: VlmTr.t("vda5050device.speed.label") }
                Field { controlName: "batteryPerHour"; label: VlmTr.t("vda5050device.battery.label") }
                Field { controlName: "chargePerHour"; label: VlmTr.t("vda5050device.charge.label") }
                Field {
                    controlName: "randomFaults"
                    label: VlmTr.t("vda5050device.randomfaults.label")
                    helper: VlmTr.t("vda5050device.randomfaults.helper")
                }
            }
            Section { text: VlmTr.t("vda5050device.messages.section") }
            Row4 {
                Field { controlName: "heartbeat"; label: VlmTr.t("vda5050device.heartbeat.label") }
                Field {
                    controlName: "visualization"
                    label: VlmTr.t("vda5050device.visualization.label")
                    helper: VlmTr.t("vda5050device.visualization.helper")
                }
                Field { controlName: "seed"; label: VlmTr.t("vda5050device.seed.label"); helper: VlmTr.t("vda5050device.seed.helper") }
                Check { objectName: "factsheetCheck"; controlName: "factsheet"; label: VlmTr.t("vda5050device.factsheet.label"); Layout.topMargin: 8 }
            }
            // The section title beside its two check boxes keeps the tab short.
            Row4 {
                Section { text: VlmTr.t("vda5050device.v3.section"); Layout.preferredWidth: 1; Layout.alignment: Qt.AlignVCenter; Layout.bottomMargin: 0 }
                Check { objectName: "zonesCheck"; controlName: "zones"; label: VlmTr.t("vda5050device.zones.label") }
                Check { objectName: "requestsCheck"; controlName: "requests"; label: VlmTr.t("vda5050device.requests.label") }
                Item { Layout.fillWidth: true; Layout.preferredWidth: 1 }
            }
        }
    }

    // Where the robots publish and how often; only while every field is valid.
    Rectangle {
        objectName: "publishesToPanel"
        visible: root.viewmodel !== null && root.viewmodel.formValid
        Layout.fillWidth: true
        Layout.topMargin: 4
        implicitHeight: panel.implicitHeight + 16
        radius: 4
        color: "transparent"
        border.color: CustomTheme.shade(300)
        ColumnLayout {
            id: panel
            x: 12
            y: 8
            width: parent.width - 24
            spacing: 2
            Label {
                text: VlmTr.t("simulator.devicedialog.publishesto.label")
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
            VlmPlainText {
                objectName: "resolvedTopics"
                Layout.fillWidth: true
                text: root.viewmodel ? root.viewmodel.resolvedTopics : ""
                elide: Text.ElideMiddle
                font.pixelSize: 14
                color: CustomTheme.primaryText
            }
            Text {
                objectName: "rateText"
                text: root.viewmodel ? root.viewmodel.rateText : ""
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
        }
    }

    Repeater {
        model: root.viewmodel ? root.viewmodel.issueRows : []
        delegate: VlmPlainText {
            required property int index
            required property var modelData
            objectName: "finding" + index
            Layout.fillWidth: true
            text: VlmTr.t(modelData.key, [modelData.detail])
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: CustomTheme.errorText
        }
    }

    Item {
        id: actionsHolder
        Layout.fillWidth: true
        Layout.topMargin: 8
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        visible: children.length > 0
    }
    property Item actions: RowLayout {
        parent: actionsHolder
        width: parent ? parent.width : implicitWidth
        spacing: 16
        OutlinedButton {
            id: cancelBtn
            objectName: "deviceCancel"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            id: saveBtn
            objectName: "deviceSave"
            Layout.fillWidth: true
            text: VlmTr.t("simulator.save.button")
            onClicked: root.save()
        }
    }
}
