import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the record dialog (720 wide): the name and mode, the topic
// filters with their hints, the start and stop settings of the normal
// recorder or the flight recorder's, and the options. Record (or Enter in
// any field) with a valid form closes the dialog with the configuration's
// JSON text and reports it through `recorded`; Cancel closes it with none.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null
    // The configuration to start from (its JSON text), the broker and the
    // filters to suggest.
    property string configJson: ""
    property string brokerHost: ""
    property int brokerPort: 0
    property bool mqtt5: false
    property var suggestions: []

    readonly property RecordViewmodel viewmodel: vm
    readonly property alias nameField: nameField
    readonly property alias recordButton: recordBtn
    readonly property alias cancelButton: cancelBtn

    signal recorded(string configJson)

    // Through the form, so that bindings follow a form made anew by `load`.
    function control(name) { return vm.form ? vm.form.control(name) : null }
    function rowControl(index, name) { return vm.filters && index < vm.filters.length ? vm.filters.at(index).control(name) : null }
    function record() {
        const json = vm.saveJson()
        if (json === "") return
        root.recorded(json)
        if (root.dialog) root.dialog.controller.closeWith(json)
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }

    spacing: 0
    implicitWidth: 720

    RecordViewmodel { id: vm }
    // The dialog frame hands the body its inputs once it is built, one after
    // another: the form is made from them once they have all arrived.
    function reload() {
        if (root.configJson !== "") vm.load(root.configJson, root.brokerHost, root.brokerPort, root.mqtt5)
    }
    onConfigJsonChanged: Qt.callLater(root.reload)
    onBrokerHostChanged: Qt.callLater(root.reload)
    onBrokerPortChanged: Qt.callLater(root.reload)
    onMqtt5Changed: Qt.callLater(root.reload)
    Component.onCompleted: {
        root.reload()
        nameField.input.field.forceActiveFocus()
    }
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { vm.dispose() }
    }

    // A text field with its label and a line of help under it (the error
    // takes the help's place), taking `share` of its row's width.
    component Field: ColumnLayout {
        id: field
        property string controlName
        property string label
        property string helper: ""
        property string tooltip: ""
        property real share: 1
        property alias input: input
        spacing: 0
        Layout.fillWidth: true
        Layout.preferredWidth: parent ? (parent.width - (parent.children.length - 1) * 16) * share : 100
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            VlmReactiveTextField {
                id: input
                objectName: field.controlName + "Field"
                Layout.fillWidth: true
                control: root.control(field.controlName)
                label: field.label
                onAccepted: root.record()
            }
            VlmIcon {
                visible: field.tooltip !== ""
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 14
                codePoint: VlmIcons.codePoint("info")
                size: 18
                opacity: 0.7
                HoverHandler { id: tipHover }
                ToolTip.visible: tipHover.hovered
                ToolTip.text: field.tooltip
            }
        }
        Text {
            visible: field.helper !== "" && input.control && input.control.errorText === ""
            Layout.fillWidth: true
            text: field.helper
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 12
            color: CustomTheme.secondaryText
        }
    }

    component SectionTitle: Label {
        Layout.topMargin: 12
        Layout.bottomMargin: 4
        font.pixelSize: 14
        font.weight: Font.Medium
    }

    Text {
        objectName: "recordSubtitle"
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        text: VlmTr.t("recorddialog.subtitle", [vm.broker, vm.protocolText])
        color: CustomTheme.secondaryText
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }

    VlmReactiveForm {
        formGroup: vm.form
        Layout.fillWidth: true

        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            Field {
                id: nameField
                controlName: "name"
                label: VlmTr.t("recorddialog.name.label")
                Layout.preferredWidth: (parent.width - parent.spacing) * 2 / 3
                Layout.fillWidth: true
            }
            ColumnLayout {
                Layout.preferredWidth: (parent.width - parent.spacing) / 3
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 0
                Label { text: VlmTr.t("recorddialog.mode.label"); font.pixelSize: 12; color: CustomTheme.secondaryText }
                ComboBox {
                    id: modeBox
                    objectName: "modeBox"
                    Layout.fillWidth: true
                    readonly property var modes: ["normal", "flightRecorder"]
                    model: [VlmTr.t("recorddialog.mode.normal"), VlmTr.t("recorddialog.mode.flight")]
                    currentIndex: vm.isFlightRecorder ? 1 : 0
                    onActivated: index => vm.setModeName(modes[index])
                }
            }
        }

        SectionTitle { text: VlmTr.t("recorddialog.filters.label") }
        Repeater {
            id: rows
            model: vm.filters.length
            delegate: RowLayout {
                id: row
                required property int index
                objectName: "filterRow" + index
                Layout.fillWidth: true
                spacing: 8
                RowLayout {
                    Layout.preferredWidth: (row.width - 64) * 6 / 12
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 0
                    VlmReactiveTextField {
                        objectName: "filterField" + row.index
                        Layout.fillWidth: true
                        control: root.rowControl(row.index, "filter")
                        label: VlmTr.t("recorddialog.filter.label")
                        onAccepted: root.record()
                    }
                    ToolButton {
                        objectName: "suggestionsButton" + row.index
                        visible: root.suggestions.length > 0
                        Layout.alignment: Qt.AlignTop
                        ToolTip.visible: hovered
                        ToolTip.text: VlmTr.t("recorddialog.suggestions.tooltip")
                        contentItem: VlmIcon {
                            codePoint: VlmIcons.codePoint("expand_more")
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        onClicked: suggestionMenu.open()
                        Menu {
                            id: suggestionMenu
                            y: parent.height
                            Repeater {
                                model: root.suggestions
                                MenuItem {
                                    required property string modelData
                                    text: modelData
                                    onTriggered: root.rowControl(row.index, "filter").updateFromUser(modelData)
                                }
                            }
                        }
                    }
                }
                LabelledComboBox {
                    objectName: "qosBox" + row.index
                    label: VlmTr.t("recorddialog.qos.label")
                    Layout.preferredWidth: (row.width - 64) * 3 / 12
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    readonly property var levels: ["atMostOnce", "atLeastOnce", "exactlyOnce"]
                    font.pixelSize: 13
                    model: levels.map(l => VlmTr.t("MqttQos." + l))
                    currentIndex: Math.max(0, levels.indexOf(root.rowControl(row.index, "qos").value))
                    onActivated: index => root.rowControl(row.index, "qos").updateFromUser(levels[index])
                }
                LabelledComboBox {
                    objectName: "typeBox" + row.index
                    label: VlmTr.t("recorddialog.type.label")
                    Layout.preferredWidth: (row.width - 64) * 3 / 12
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    model: [VlmTr.t("recorddialog.include.label"), VlmTr.t("recorddialog.exclude.label")]
                    currentIndex: root.rowControl(row.index, "exclude").value ? 1 : 0
                    onActivated: index => root.rowControl(row.index, "exclude").updateFromUser(index === 1)
                }
                ToolButton {
                    objectName: "removeFilterButton" + row.index
                    Layout.alignment: Qt.AlignTop
                    enabled: vm.filters.length > 1
                    ToolTip.visible: hovered
                    ToolTip.text: VlmTr.t("recorddialog.removefilter.tooltip")
                    contentItem: VlmIcon {
                        codePoint: VlmIcons.codePoint("close")
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        opacity: parent.enabled ? 0.8 : 0.3
                    }
                    onClicked: vm.removeFilter(row.index)
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Button {
                objectName: "addFilterButton"
                flat: true
                contentItem: RowLayout {
                    spacing: 6
                    VlmIcon { codePoint: VlmIcons.codePoint("add"); size: 18; color: CustomTheme.primaryText }
                    Text {
                        text: VlmTr.t("recorddialog.addfilter.button")
                        color: CustomTheme.primaryText
                        font.pixelSize: 14
                        font.weight: Font.Medium
                    }
                }
                onClicked: vm.addFilter()
            }
            Text {
                objectName: "noIncludeError"
                visible: vm.noInclude
                Layout.fillWidth: true
                text: VlmTr.t("recorddialog.noinclude.error")
                color: CustomTheme.errorText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }

        // The hints about the filters.
        Repeater {
            model: vm.coveredHints.concat(vm.hasRootWildcard ? [VlmTr.t("recorddialog.systopics.hint")] : [])
            delegate: RowLayout {
                required property string modelData
                Layout.fillWidth: true
                spacing: 6
                VlmIcon { codePoint: VlmIcons.codePoint("info"); size: 16; opacity: 0.7 }
                Text {
                    objectName: "filterHint"
                    Layout.fillWidth: true
                    text: modelData
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: CustomTheme.secondaryText
                }
            }
        }

        // The normal recorder.
        ColumnLayout {
            objectName: "normalSection"
            visible: !vm.isFlightRecorder
            Layout.fillWidth: true
            spacing: 0
            SectionTitle { text: VlmTr.t("recorddialog.startstop.label") }
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                Field {
                    controlName: "startWhen"; label: VlmTr.t("recorddialog.startwhen.label")
                    helper: VlmTr.t("recorddialog.condition.helper")
                    share: 3 / 4
                }
                Field {
                    controlName: "preRoll"; label: VlmTr.t("recorddialog.preroll.label")
                    helper: VlmTr.t("recorddialog.preroll.helper"); tooltip: VlmTr.t("recorddialog.preroll.tooltip")
                    share: 1 / 4
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                Field {
                    controlName: "stopWhen"; label: VlmTr.t("recorddialog.stopwhen.label")
                    helper: VlmTr.t("recorddialog.condition.helper")
                    share: 3 / 4
                }
                Field {
                    controlName: "postRoll"; label: VlmTr.t("recorddialog.postroll.label")
                    helper: VlmTr.t("recorddialog.postroll.helper"); tooltip: VlmTr.t("recorddialog.postroll.tooltip")
                    share: 1 / 4
                }
            }
            VlmFormRow {
                lines: 1
                crossAxisAlignment: Qt.AlignTop
                spacing: 16
                Field {
                    controlName: "duration"; label: VlmTr.t("recorddialog.duration.label")
                    helper: VlmTr.t("recorddialog.duration.helper")
                    share: 1 / 3
                }
                Field { controlName: "maxMessages"; label: VlmTr.t("recorddialog.maxmessages.label"); share: 1 / 3 }
                Field { controlName: "maxSizeMb"; label: VlmTr.t("recorddialog.maxsize.label"); share: 1 / 3 }
            }
        }

        // The flight recorder.
        ColumnLayout {
            objectName: "flightSection"
            visible: vm.isFlightRecorder
            Layout.fillWidth: true
            spacing: 0
            SectionTitle { text: VlmTr.t("recorddialog.flight.label") }
            Text {
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                text: VlmTr.t("recorddialog.flight.hint")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
            VlmFormRow {
                lines: 1
                crossAxisAlignment: Qt.AlignTop
                spacing: 16
                Field {
                    controlName: "window"; label: VlmTr.t("recorddialog.window.label")
                    helper: VlmTr.t("recorddialog.window.helper"); share: 1 / 4
                }
                Field { controlName: "memoryMb"; label: VlmTr.t("recorddialog.memory.label"); share: 1 / 4 }
                Field {
                    controlName: "savePostRoll"; label: VlmTr.t("recorddialog.savepostroll.label")
                    helper: VlmTr.t("recorddialog.savepostroll.helper")
                    tooltip: VlmTr.t("recorddialog.savepostroll.tooltip"); share: 1 / 4
                }
                Field { controlName: "maxSaves"; label: VlmTr.t("recorddialog.maxsaves.label"); share: 1 / 4 }
            }
            RowLayout {
                Layout.fillWidth: true
                Field {
                    controlName: "saveWhen"; label: VlmTr.t("recorddialog.savewhen.label")
                    helper: VlmTr.t("recorddialog.condition.helper")
                }
            }
        }

        SectionTitle { text: VlmTr.t("recorddialog.options.label") }
        VlmFormRow {
            lines: 1
            crossAxisAlignment: Qt.AlignTop
            spacing: 16
            Field {
                controlName: "maxPayloadKb"; label: VlmTr.t("recorddialog.maxpayload.label")
                helper: VlmTr.t("recorddialog.maxpayload.helper"); share: 1 / 3
            }
            CheckboxField {
                objectName: "snapshotField"
                formGroup: vm.form
                controlName: "snapshot"
                label: VlmTr.t("recorddialog.snapshot.label")
                Layout.preferredWidth: (parent.width - parent.spacing) * 2 / 3
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
            }
        }
    }

    // Cancel and Record: the dialog frame shows them under the scrolling
    // body, always in view; without a frame they stand at the body's foot.
    Item {
        id: actionsHolder
        Layout.fillWidth: true
        Layout.topMargin: 16
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
        visible: children.length > 0
    }
    property Item actions: RowLayout {
        parent: actionsHolder
        width: parent ? parent.width : implicitWidth
        spacing: 16
        OutlinedButton {
            id: cancelBtn
            objectName: "recordCancel"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            id: recordBtn
            objectName: "recordButton"
            Layout.fillWidth: true
            text: VlmTr.t("recorddialog.record.button")
            onClicked: root.record()
        }
    }
}
