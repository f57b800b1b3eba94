import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the discover dialog (640 wide): the source (the project's
// broker, a recording or the message buffer), the topic filters, the stop
// rule of a live discovery and the four analysis options. Discover (or
// Enter in a field) with a valid form closes the dialog with the request
// (and reports it through `discovered`); Cancel closes it with none.
ColumnLayout {
    id: root

    property var dialog: null
    // "live", "recording" or "buffer", and the recording to preselect.
    property string source: "live"
    property string recordingId: ""

    readonly property DiscoverViewmodel viewmodel: vm
    readonly property alias discoverButton: discoverBtn

    signal discovered()

    function control(name) { return vm.form ? vm.form.control(name) : null }
    function rowControl(index, name) { return vm.filters && index < vm.filters.length ? vm.filters.at(index).control(name) : null }
    function discover() {
        if (!vm.submit()) return
        root.discovered()
        // The request itself is the dialog's result.
        if (root.dialog) root.dialog.controller.closeWith(vm.requestValue())
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }

    spacing: 0
    implicitWidth: 640

    DiscoverViewmodel { id: vm }
    function reload() { vm.open(root.source, root.recordingId) }
    onSourceChanged: Qt.callLater(root.reload)
    onRecordingIdChanged: Qt.callLater(root.reload)
    Component.onCompleted: {
        root.reload()
        const first = filterRows.itemAt(0)
        if (first) first.field.forceActiveFocus()
    }
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { vm.dispose() }
    }

    component Caption: Label {
        Layout.topMargin: 12
        font.pixelSize: 12
        color: CustomTheme.secondaryText
    }

    RowLayout {
        objectName: "sourceButtons"
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: [["live", "dns"], ["recording", "history"], ["buffer", "view_list"]]
            delegate: Button {
                required property var modelData
                objectName: "source_" + modelData[0]
                Layout.fillWidth: true
                flat: true
                checkable: true
                checked: vm.source === modelData[0]
                font.weight: checked ? Font.Bold : Font.Normal
                Rectangle {
                    visible: parent.checked
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width - 16
                    height: 3
                    color: CustomTheme.primary
                }
                icon.name: modelData[1]
                text: VlmTr.t("discoverdialog.source." + modelData[0])
                contentItem: RowLayout {
                    spacing: 6
                    Item { Layout.fillWidth: true }
                    VlmIcon { codePoint: VlmIcons.codePoint(modelData[1]); size: 18; color: CustomTheme.primaryText }
                    Text {
                        text: parent.parent.text
                        color: CustomTheme.primaryText
                        font.pixelSize: 14
                        font.weight: parent.parent.checked ? Font.Bold : Font.Medium
                    }
                    Item { Layout.fillWidth: true }
                }
                onClicked: vm.setSourceName(modelData[0])
            }
        }
    }

    // The source field.
    VlmReactiveForm {
        formGroup: vm.form
        Layout.fillWidth: true

        ColumnLayout {
            visible: vm.source === "live"
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 2
            Caption { Layout.topMargin: 0; text: VlmTr.t("discoverdialog.broker.label") }
            TextField {
                objectName: "brokerField"
                Layout.fillWidth: true
                readOnly: true
                text: vm.broker
            }
        }
        ColumnLayout {
            visible: vm.source === "recording"
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 0
            Caption { Layout.topMargin: 0; text: VlmTr.t("discoverdialog.recording.label") }
            ComboBox {
                id: recordingBox
                objectName: "recordingBox"
                Layout.fillWidth: true
                model: vm.recordingEntries
                textRole: "text"
                valueRole: "value"
                displayText: currentIndex < 0 ? "" : currentText
                currentIndex: {
                    const c = root.control("recording")
                    const entries = vm.recordingEntries
                    for (let i = 0; i < entries.length; ++i) if (c && entries[i].value === c.value) return i
                    return -1
                }
                onActivated: index => root.control("recording").updateFromUser(vm.recordingEntries[index].value)
            }
            Label {
                objectName: "recordingError"
                visible: root.control("recording") !== null && root.control("recording").errorText !== ""
                text: visible ? root.control("recording").errorText : ""
                color: CustomTheme.errorText
                font.pixelSize: 12
            }
        }
        ColumnLayout {
            visible: vm.source === "buffer"
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 2
            Caption { Layout.topMargin: 0; text: VlmTr.t("discoverdialog.buffer.label") }
            TextField {
                objectName: "bufferField"
                Layout.fillWidth: true
                readOnly: true
                text: VlmTr.plural("discoverdialog.buffer.value", vm.bufferedMessages, [vm.bufferedMessagesText])
            }
        }

        Caption { text: VlmTr.t("discoverdialog.filters.label") }
        Repeater {
            id: filterRows
            model: vm.filters.length
            delegate: RowLayout {
                id: row
                required property int index
                property alias field: filterField
                objectName: "filterRow" + index
                Layout.fillWidth: true
                // Room for the type's label above the row.
                Layout.topMargin: 8
                spacing: 8
                LabelledComboBox {
                    objectName: "typeBox" + row.index
                    label: VlmTr.t("recorddialog.type.label")
                    Layout.preferredWidth: 140
                    Layout.alignment: Qt.AlignTop
                    model: [VlmTr.t("recorddialog.include.label"), VlmTr.t("recorddialog.exclude.label")]
                    currentIndex: root.rowControl(row.index, "exclude") && root.rowControl(row.index, "exclude").value ? 1 : 0
                    onActivated: index => root.rowControl(row.index, "exclude").updateFromUser(index === 1)
                }
                VlmReactiveTextField {
                    id: filterField
                    objectName: "filterField" + row.index
                    Layout.fillWidth: true
                    control: root.rowControl(row.index, "filter")
                    label: VlmTr.t("recorddialog.filter.label")
                    onAccepted: root.discover()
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
                text: VlmTr.t("recorddialog.addfilter.button")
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

        // The stop rule: only a live discovery stops by itself.
        RowLayout {
            id: stopRow
            objectName: "stopRow"
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 16
            HoverHandler { id: stopHover }
            ToolTip.visible: stopHover.hovered && !vm.isLive
            ToolTip.text: VlmTr.t("discoverdialog.stop.disabled.tooltip")
            ColumnLayout {
                Layout.preferredWidth: 220
                Layout.alignment: Qt.AlignTop
                spacing: 0
                Caption { Layout.topMargin: 0; text: VlmTr.t("discoverdialog.stop.label") }
                ComboBox {
                    objectName: "stopBox"
                    Layout.fillWidth: true
                    enabled: vm.isLive
                    readonly property var kinds: ["duration", "messages", "manual"]
                    model: kinds.map(k => VlmTr.t("discoverdialog.stop." + k))
                    currentIndex: Math.max(0, kinds.indexOf(vm.stop))
                    onActivated: index => root.control("stop").updateFromUser(kinds[index])
                }
            }
            VlmReactiveTextField {
                objectName: "durationField"
                visible: vm.stop === "duration"
                Layout.fillWidth: true
                control: root.control("duration")
                label: VlmTr.t("discoverdialog.duration.label")
                onAccepted: root.discover()
            }
            VlmReactiveTextField {
                objectName: "maxMessagesField"
                visible: vm.stop === "messages"
                Layout.fillWidth: true
                control: root.control("maxMessages")
                label: VlmTr.t("discoverdialog.maxmessages.label")
                onAccepted: root.discover()
            }
            Item { visible: vm.stop === "manual"; Layout.fillWidth: true }
        }

        GridLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            columns: 2
            Repeater {
                model: [["detectTemplates", "detecttemplates"], ["inferSchemas", "inferschemas"],
                        ["keepExamples", "keepexamples"], ["ignoreSys", "ignoresys"]]
                delegate: CheckBox {
                    required property var modelData
                    objectName: "option_" + modelData[0]
                    Layout.fillWidth: true
                    text: VlmTr.t("discoverdialog." + modelData[1] + ".label")
                    checked: root.control(modelData[0]) ? root.control(modelData[0]).value === true : false
                    onToggled: root.control(modelData[0]).updateFromUser(checked)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 8
            VlmIcon { codePoint: VlmIcons.codePoint("info"); size: 18; opacity: 0.7; Layout.alignment: Qt.AlignTop }
            Text {
                objectName: "sourceNote"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: CustomTheme.secondaryText
                text: VlmTr.t(vm.isLive ? "discoverdialog.live.note" : "discoverdialog.offline.note")
            }
        }
    }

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
            objectName: "discoverCancel"
            Layout.fillWidth: true
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            id: discoverBtn
            objectName: "discoverButton"
            Layout.fillWidth: true
            text: VlmTr.t("discoverdialog.discover.button")
            onClicked: root.discover()
        }
    }
}
