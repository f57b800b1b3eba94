import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the playback options dialog: speed and loop, the range and the
// shortening of pauses, topic rewrites with a preview, the retained
// snapshot, retain flag, QoS and MQTT 5 properties, and the rate the options
// would cause. Apply (or Enter in a range field) with valid options closes
// the dialog with their JSON text and reports it through `applied`; Cancel
// closes it with none. It saves and applies nothing itself.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null
    // Made by the screen that opens the dialog (for the recorder tab:
    // RecorderViewmodel.playbackOptionsViewmodel()).
    property PlaybackOptionsViewmodel viewmodel: null
    // A translated hint above the topic rewrites; empty for none.
    property string hint: ""

    readonly property alias speedBox: speedBox
    readonly property alias applyButton: applyBtn
    readonly property alias cancelButton: cancelBtn

    signal applied(string optionsJson)

    function control(name) { return root.viewmodel ? root.viewmodel.control(name) : null }
    function apply() {
        const json = root.viewmodel.saveJson()
        if (json === "") return
        root.applied(json)
        if (root.dialog) root.dialog.controller.closeWith(json)
    }
    function cancel() { if (root.dialog) root.dialog.controller.dismiss() }

    spacing: 0
    implicitWidth: 640

    Component.onCompleted: speedBox.forceActiveFocus()
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { if (root.viewmodel) root.viewmodel.dispose() }
    }

    component Caption: Label {
        font.pixelSize: 12
        color: CustomTheme.secondaryText
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        implicitHeight: 1
        color: CustomTheme.shade(300)
    }
    component OffsetField: ColumnLayout {
        id: offset
        property string controlName
        property string label
        property string helper
        spacing: 0
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        VlmReactiveTextField {
            id: input
            objectName: offset.controlName + "Field"
            Layout.fillWidth: true
            control: root.control(offset.controlName)
            label: offset.label
            onAccepted: root.apply()
        }
        // At most two lines: while the row is first laid out the text has no
        // width yet, and an unbounded wrap would give the row the height of
        // one line per letter.
        Text {
            visible: input.control && input.control.errorText === ""
            Layout.fillWidth: true
            text: offset.helper
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 12
            color: CustomTheme.secondaryText
        }
    }

    Text {
        objectName: "playbackRecordingName"
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        text: root.viewmodel ? root.viewmodel.recordingName : ""
        elide: Text.ElideRight
        font.pixelSize: 14
        color: CustomTheme.secondaryText
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        ColumnLayout {
            spacing: 0
            Layout.preferredWidth: 200
            Caption { text: VlmTr.t("playbackoptions.speed.label") }
            ComboBox {
                id: speedBox
                objectName: "speedBox"
                Layout.fillWidth: true
                model: root.viewmodel ? root.viewmodel.speedLabels : []
                currentIndex: root.viewmodel ? Math.max(0, root.viewmodel.speeds.indexOf(Number(root.control("speed").value))) : 0
                onActivated: index => root.control("speed").updateFromUser(root.viewmodel.speeds[index])
            }
        }
        CheckboxField {
            objectName: "loopField"
            formGroup: root.viewmodel ? root.viewmodel.form : null
            controlName: "loop"
            label: VlmTr.t("playbackoptions.loop.label")
            Layout.fillWidth: true
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 16
        OffsetField { controlName: "from"; label: VlmTr.t("playbackoptions.from.label"); helper: VlmTr.t("playbackoptions.offset.helper") }
        OffsetField { controlName: "to"; label: VlmTr.t("playbackoptions.to.label"); helper: VlmTr.t("playbackoptions.offset.helper") }
        OffsetField { controlName: "gaps"; label: VlmTr.t("playbackoptions.gaps.label"); helper: VlmTr.t("playbackoptions.gaps.helper") }
    }

    Divider {}
    Label {
        text: VlmTr.t("playbackoptions.remapping.label")
        font.pixelSize: 14
        font.weight: Font.Medium
    }
    Text {
        objectName: "remapHint"
        visible: root.hint !== ""
        Layout.fillWidth: true
        text: root.hint
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        font.pixelSize: 12
        color: CustomTheme.secondaryText
    }
    Repeater {
        model: root.viewmodel ? root.viewmodel.remaps.length : 0
        delegate: RowLayout {
            id: remapRow
            required property int index
            Layout.fillWidth: true
            spacing: 8
            VlmReactiveTextField {
                objectName: "remapFromField" + remapRow.index
                Layout.fillWidth: true
                control: root.viewmodel.remapControl(remapRow.index, "remapFrom")
                label: VlmTr.t("playbackoptions.remapfrom.label")
            }
            Text { text: "→"; font.pixelSize: 16; Layout.alignment: Qt.AlignTop; Layout.topMargin: 14 }
            VlmReactiveTextField {
                objectName: "remapToField" + remapRow.index
                Layout.fillWidth: true
                control: root.viewmodel.remapControl(remapRow.index, "remapTo")
                label: VlmTr.t("playbackoptions.remapto.label")
            }
            ToolButton {
                objectName: "removeRemapButton" + remapRow.index
                Layout.alignment: Qt.AlignTop
                ToolTip.visible: hovered
                ToolTip.text: VlmTr.t("playbackoptions.removeremap.tooltip")
                contentItem: VlmIcon {
                    codePoint: VlmIcons.codePoint("close")
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: root.viewmodel.removeRemap(remapRow.index)
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Button {
            objectName: "addRemapButton"
            flat: true
            contentItem: RowLayout {
                spacing: 6
                VlmIcon { codePoint: VlmIcons.codePoint("add"); size: 18; color: CustomTheme.primaryText }
                Text {
                    text: VlmTr.t("playbackoptions.addremap.button")
                    color: CustomTheme.primaryText
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
            }
            onClicked: root.viewmodel.addRemap()
        }
        Text {
            objectName: "remapPreview"
            visible: text !== ""
            Layout.fillWidth: true
            text: root.viewmodel ? root.viewmodel.remapPreviewText : ""
            elide: Text.ElideRight
            font.pixelSize: 12
            color: CustomTheme.secondaryText
        }
    }

    Divider {}
    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Caption { text: VlmTr.t("playbackoptions.snapshot.label") }
            ComboBox {
                objectName: "snapshotBox"
                Layout.fillWidth: true
                readonly property var values: ["publish", "skip"]
                model: values.map(v => VlmTr.t("playbackoptions.snapshot." + v))
                currentIndex: Math.max(0, values.indexOf(root.control("snapshot").value))
                onActivated: index => root.control("snapshot").updateFromUser(values[index])
            }
        }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Caption { text: VlmTr.t("playbackoptions.retain.label") }
            ComboBox {
                objectName: "retainBox"
                Layout.fillWidth: true
                readonly property var values: ["asRecorded", "never", "always"]
                model: values.map(v => VlmTr.t("playbackoptions.retain." + v))
                currentIndex: Math.max(0, values.indexOf(root.control("retain").value))
                onActivated: index => root.control("retain").updateFromUser(values[index])
            }
        }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Caption { text: VlmTr.t("playbackoptions.qos.label") }
            ComboBox {
                objectName: "playbackQosBox"
                Layout.fillWidth: true
                model: [VlmTr.t("playbackoptions.asrecorded"), VlmTr.t("MqttQos.atMostOnce"),
                        VlmTr.t("MqttQos.atLeastOnce"), VlmTr.t("MqttQos.exactlyOnce")]
                currentIndex: Number(root.control("qos").value) + 1
                onActivated: index => root.control("qos").updateFromUser(index - 1)
            }
        }
    }
    CheckboxField {
        objectName: "propertiesField"
        formGroup: root.viewmodel ? root.viewmodel.form : null
        controlName: "properties"
        label: VlmTr.t("playbackoptions.properties.label")
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 8
        VlmIcon { codePoint: 0xE9E4; size: 20; opacity: 0.8 }  // the speedometer
        Text {
            objectName: "estimateText"
            Layout.fillWidth: true
            text: root.viewmodel ? root.viewmodel.estimateText : ""
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 14
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 16
        spacing: 16
        OutlinedButton {
            id: cancelBtn
            objectName: "playbackCancel"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: VlmTr.t("vlm.common.cancel")
            onClicked: root.cancel()
        }
        FilledButton {
            id: applyBtn
            objectName: "playbackApply"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: VlmTr.t("playbackoptions.apply.button")
            onClicked: root.apply()
        }
    }
}
