import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the Sparkplug device dialog (840 wide with its frame): three
// tabs over one form (edge node, metrics, advanced), then where the first
// and last edge node announce themselves and the rate while every field is
// valid, the findings, and the buttons. Save with a valid form and no
// findings closes the dialog with the device's JSON text; otherwise it shows
// the tab to mend. Cancel closes it with none.
ColumnLayout {
    id: root

    property var dialog: null
    property SparkplugDeviceViewmodel viewmodel: null
    // The window's dialogs, for the metric dialog.
    property VlmDialogService dialogs: null

    readonly property alias tabBar: tabBar
    readonly property alias saveButton: saveBtn
    readonly property alias cancelButton: cancelBtn

    signal saved(string deviceJson)

    function control(name) { return root.viewmodel ? root.viewmodel.form.control(name) : null }
    function save() {
        if (!root.viewmodel) return
        const json = root.viewmodel.saveJson()
        if (json === "") {
            const tab = root.viewmodel.tabWithErrorsIndex()
            if (tab >= 0) tabBar.currentIndex = tab
            return
        }
        root.saved(json)
        if (root.dialog) root.dialog.controller.closeWith(json)
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }
    // Opens the metric dialog on the metric at `index` of a list (-1: the
    // node metrics), or for a new metric when `index` is negative.
    function editMetric(row, index) {
        if (!root.viewmodel || !root.dialogs) return
        const body = Qt.createComponent(Qt.resolvedUrl("SparkplugMetricDialog.qml"))
        if (body.status !== Component.Ready) {
            console.warn(body.errorString())
            return
        }
        const metricVm = root.viewmodel.metricDialogViewmodel(row, index)
        const title = VlmTr.t(index < 0 ? "sparkplugmetric.add.title" : "sparkplugmetric.edit.title")
        const future = root.dialogs.openSimple({ title: title, content: body,
                                                 contentProperties: { viewmodel: metricVm, dialogs: root.dialogs },
                                                 width: 720 }, root)
        const target = root.viewmodel
        const finish = function() {
            const value = future.value
            if (target) target.applyMetricJson(metricVm, value !== undefined && value !== null ? String(value) : "")
        }
        if (future.done) finish()
        else future.finished.connect(finish)
    }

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
        property QtObject formControl: root.control(controlName)
        property string label
        property string helper: ""
        property bool saves: true
        property alias input: input
        spacing: 0
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        VlmReactiveTextField {
            id: input
            objectName: fieldBox.controlName + "Field"
            Layout.fillWidth: true
            control: fieldBox.formControl
            label: fieldBox.label
            onAccepted: if (fieldBox.saves) root.save()
        }
        VlmPlainText {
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
        Layout.topMargin: 8
        font.pixelSize: 14
        font.weight: Font.Medium
        color: CustomTheme.primaryText
    }

    component Check: CheckboxField {
        id: check
        property string tooltip
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        formGroup: root.viewmodel ? root.viewmodel.form : null
        HoverHandler { id: checkHover }
        ToolTip.visible: checkHover.hovered
        ToolTip.text: check.tooltip
    }

    component IconButton: ToolButton {
        id: iconButton
        property string iconName
        property string tip
        Layout.alignment: Qt.AlignVCenter
        ToolTip.visible: hovered
        ToolTip.text: iconButton.tip
        contentItem: VlmIcon {
            codePoint: VlmIcons.codePoint(iconButton.iconName)
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: CustomTheme.primaryText
        }
    }

    component AddButton: OutlinedButton {
        id: addButton
        property string key
        text: VlmTr.t(addButton.key)
        leftPadding: 12
        contentItem: RowLayout {
            spacing: 4
            VlmIcon { codePoint: VlmIcons.codePoint("add"); size: 18; color: CustomTheme.primaryText }
            Label { text: addButton.text; color: CustomTheme.primaryText; font.pixelSize: 14 }
        }
    }

    // The metrics of one list (row -1: the node metrics), or its hint.
    component MetricList: ColumnLayout {
        id: list
        property int row: -1
        readonly property var lines: root.viewmodel ? (root.viewmodel.metricsRevision, root.viewmodel.metricLines(list.row)) : []
        spacing: 0
        Layout.fillWidth: true
        Text {
            objectName: "noMetrics" + list.row
            visible: list.lines.length === 0
            Layout.leftMargin: 8
            text: VlmTr.t("sparkplugdevice.nometrics.label")
            font.pixelSize: 13
            color: CustomTheme.secondaryText
        }
        Repeater {
            model: list.lines
            delegate: RowLayout {
                id: line
                required property int index
                required property var modelData
                objectName: "metricLine" + list.row + "_" + index
                Layout.fillWidth: true
                Layout.leftMargin: 8
                spacing: 12
                VlmPlainText {
                    objectName: "metricName"
                    Layout.fillWidth: true
                    text: line.modelData.name
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    color: CustomTheme.primaryText
                }
                Text { text: line.modelData.type; font.pixelSize: 13; color: CustomTheme.secondaryText }
                Text { text: line.modelData.generator; font.pixelSize: 13; color: CustomTheme.secondaryText }
                VlmPlainText {
                    visible: text !== ""
                    Layout.maximumWidth: 80
                    elide: Text.ElideRight
                    text: line.modelData.unit
                    font.pixelSize: 13
                    color: CustomTheme.secondaryText
                }
                Text { visible: text !== ""; text: line.modelData.deadband; font.pixelSize: 13; color: CustomTheme.secondaryText }
                VlmIcon {
                    visible: line.modelData.writable
                    codePoint: VlmIcons.codePoint("tune")
                    size: 18
                    color: CustomTheme.secondaryText
                    HoverHandler { id: writableHover }
                    ToolTip.visible: writableHover.hovered
                    ToolTip.text: VlmTr.t("sparkplugmetric.writable.label")
                }
                IconButton {
                    objectName: "editMetric"
                    iconName: "edit"
                    tip: VlmTr.t("sparkplugdevice.editmetric.tooltip")
                    onClicked: root.editMetric(list.row, line.index)
                }
                IconButton {
                    objectName: "removeMetric"
                    iconName: "delete"
                    tip: VlmTr.t("sparkplugdevice.removemetric.tooltip")
                    onClicked: root.viewmodel.removeMetricAt(list.row, line.index)
                }
            }
        }
    }

    TabBar {
        id: tabBar
        objectName: "sparkplugTabs"
        Layout.fillWidth: true
        TabButton { objectName: "nodeTab"; text: VlmTr.t("sparkplugdevice.node.tab") }
        TabButton { objectName: "metricsTab"; text: VlmTr.t("sparkplugdevice.metrics.tab") }
        TabButton { objectName: "advancedTab"; text: VlmTr.t("sparkplugdevice.advanced.tab") }
    }

    Item {
        objectName: "sparkplugTabContent"
        Layout.fillWidth: true
        implicitHeight: Math.max(400, tabBar.currentIndex === 0 ? nodePage.implicitHeight
                                     : tabBar.currentIndex === 1 ? 400 : advancedPage.implicitHeight)

        // The edge node tab.
        ColumnLayout {
            id: nodePage
            objectName: "nodePage"
            width: parent.width
            visible: tabBar.currentIndex === 0
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 16
                Field {
                    id: nameField
                    controlName: "name"
                    label: VlmTr.t("simulator.devicedialog.name.label")
                    Layout.preferredWidth: 2
                }
                Field { controlName: "nodes"; label: VlmTr.t("sparkplugdevice.nodes.label") }
                Field { controlName: "firstInstance"; label: VlmTr.t("simulator.devicedialog.firstinstance.label") }
            }
            Section { text: VlmTr.t("sparkplugdevice.ids.section") }
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                Field { controlName: "groupId"; label: VlmTr.t("sparkplugdevice.groupid.label") }
                Field {
                    controlName: "edgeNodeId"
                    label: VlmTr.t("sparkplugdevice.edgenodeid.label")
                    helper: VlmTr.t("sparkplugdevice.edgenodeid.helper")
                }
            }
            Section { text: VlmTr.t("sparkplugdevice.host.section") }
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                Field {
                    controlName: "primaryHost"
                    label: VlmTr.t("sparkplugdevice.primaryhost.label")
                    helper: VlmTr.t("sparkplugdevice.primaryhost.helper")
                }
                Check {
                    objectName: "simulateHostCheck"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 12
                    controlName: "simulateHost"
                    label: VlmTr.t("sparkplugdevice.simulatehost.label")
                    tooltip: VlmTr.t("sparkplugdevice.simulatehost.tooltip")
                }
            }
        }

        // The metrics tab: node metrics, then each device row with its
        // metrics, scrolling; "Add device" stays in view under them.
        ColumnLayout {
            objectName: "metricsTabPage"
            width: parent.width
            height: 400
            visible: tabBar.currentIndex === 1
            spacing: 8
            ScrollView {
                id: metricsPage
                objectName: "metricsPage"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: availableWidth
                // The bar shows whenever there is more below, not only while
                // scrolling, in a lane of its own beside the rows.
                readonly property bool scrolls: contentHeight > height
                ScrollBar.vertical.policy: scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                ColumnLayout {
                    width: metricsPage.availableWidth - (metricsPage.scrolls ? metricsPage.ScrollBar.vertical.width + 4 : 0)
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        Section {
                            Layout.topMargin: 0
                            Layout.fillWidth: true
                            text: VlmTr.t("sparkplugdevice.nodemetrics.label")
                        }
                        AddButton {
                            objectName: "addNodeMetric"
                            key: "sparkplugdevice.addmetric.button"
                            onClicked: root.editMetric(-1, -1)
                        }
                    }
                    MetricList { objectName: "nodeMetrics"; row: -1 }
                    Repeater {
                        model: root.viewmodel ? root.viewmodel.rowCount : 0
                        delegate: ColumnLayout {
                            id: deviceRow
                            required property int index
                            readonly property QtObject group: root.viewmodel ? root.viewmodel.devicesArray.at(index) : null
                            objectName: "deviceRow" + index
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            spacing: 4
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 12
                                Field {
                                    controlName: "deviceId" + deviceRow.index
                                    formControl: deviceRow.group ? deviceRow.group.control("id") : null
                                    label: VlmTr.t("sparkplugdevice.deviceid.label")
                                    saves: false
                                    Layout.preferredWidth: 2
                                }
                                Field {
                                    controlName: "deviceCount" + deviceRow.index
                                    formControl: deviceRow.group ? deviceRow.group.control("count") : null
                                    label: VlmTr.t("sparkplugdevice.devicecount.label")
                                    saves: false
                                }
                                IconButton {
                                    objectName: "removeDevice" + deviceRow.index
                                    Layout.alignment: Qt.AlignTop
                                    Layout.topMargin: 6
                                    iconName: "delete"
                                    tip: VlmTr.t("sparkplugdevice.removedevice.tooltip")
                                    onClicked: root.viewmodel.removeDevice(deviceRow.index)
                                }
                                AddButton {
                                    objectName: "addDeviceMetric" + deviceRow.index
                                    Layout.alignment: Qt.AlignTop
                                    Layout.topMargin: 4
                                    key: "sparkplugdevice.addmetric.button"
                                    onClicked: root.editMetric(deviceRow.index, -1)
                                }
                            }
                            MetricList { row: deviceRow.index }
                        }
                    }
                    Item { Layout.preferredHeight: 4 }
                }
            }
            AddButton {
                objectName: "addDeviceRow"
                key: "sparkplugdevice.adddevice.button"
                onClicked: root.viewmodel.addDevice()
            }
        }

        // The advanced tab.
        ColumnLayout {
            id: advancedPage
            objectName: "advancedPage"
            width: parent.width
            visible: tabBar.currentIndex === 2
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 16
                Field {
                    controlName: "scan"
                    label: VlmTr.t("sparkplugdevice.scan.label")
                    helper: VlmTr.t("sparkplugdevice.scan.helper")
                }
                Field {
                    controlName: "seed"
                    label: VlmTr.t("vda5050device.seed.label")
                    helper: VlmTr.t("vda5050device.seed.helper")
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                Check {
                    objectName: "aliasesCheck"
                    controlName: "aliases"
                    label: VlmTr.t("sparkplugdevice.aliases.label")
                    tooltip: VlmTr.t("sparkplugdevice.aliases.tooltip")
                }
                Check {
                    objectName: "compressCheck"
                    controlName: "compress"
                    label: VlmTr.t("sparkplugdevice.compress.label")
                    tooltip: VlmTr.t("sparkplugdevice.compress.tooltip")
                }
            }
        }
    }

    // Where the first and last edge node announce themselves, and the rate.
    Rectangle {
        objectName: "publishesToPanel"
        visible: root.viewmodel !== null && root.viewmodel.formValid
        Layout.fillWidth: true
        implicitHeight: panel.implicitHeight + 24
        radius: 4
        color: "transparent"
        border.color: CustomTheme.shade(300)
        ColumnLayout {
            id: panel
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 4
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
        model: root.viewmodel ? root.viewmodel.issueTexts : []
        delegate: VlmPlainText {
            required property int index
            required property string modelData
            objectName: "finding" + index
            Layout.fillWidth: true
            text: modelData
            wrapMode: Text.Wrap
            font.pixelSize: 13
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
            objectName: "sparkplugCancel"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            id: saveBtn
            objectName: "sparkplugSave"
            Layout.fillWidth: true
            text: VlmTr.t("simulator.save.button")
            onClicked: root.save()
        }
    }
}
