import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The simulator tab's command bar between two dividers: start all and stop
// all; add device (a menu of the four kinds) and add topic; clear retained;
// at the right the running rate with its caption. What is enabled, the
// tooltips and the rate come from SimulatorCommandState.
ColumnLayout {
    id: root

    // Controls that cannot be used now: Material's disabled grey (38 % black),
    // apart from the grey of captions and hints.
    readonly property color disabledColour: "#9E9E9E"

    property SimulatorViewmodel viewmodel: null
    property SimulatorDialogs dialogs: null

    readonly property SimulatorCommandState commands: SimulatorCommandState { viewmodel: root.viewmodel }
    readonly property alias deviceKindMenu: kindMenu

    spacing: 0

    component Divider: Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: CustomTheme.shade(300) }
    component Bar: Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 28; color: CustomTheme.shade(300) }
    component IconButton: ToolButton {
        id: button
        property int codePoint: 0
        property string tip: ""
        property color iconColor: CustomTheme.primaryText
        implicitWidth: 40
        implicitHeight: 40
        contentItem: VlmIcon {
            codePoint: button.codePoint
            size: 24
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: button.enabled ? button.iconColor : root.disabledColour
        }
        // Disabled buttons take no hover: the tooltip follows the pointer anyway.
        HoverHandler { id: iconHover }
        ToolTip.visible: iconHover.hovered && tip !== ""
        ToolTip.text: tip
        ToolTip.delay: 500
    }
    component LabelledButton: ToolButton {
        id: labelled
        property int codePoint: 0
        property string label: ""
        property string tip: ""
        implicitHeight: 40
        contentItem: RowLayout {
            spacing: 6
            VlmIcon {
                codePoint: labelled.codePoint
                size: 20
                color: labelled.enabled ? CustomTheme.primaryText : root.disabledColour
            }
            Text {
                text: labelled.label
                font.pixelSize: 14
                font.weight: Font.Medium
                color: labelled.enabled ? CustomTheme.primaryText : root.disabledColour
            }
        }
        HoverHandler { id: labelledHover }
        ToolTip.visible: labelledHover.hovered && tip !== ""
        ToolTip.text: tip
        ToolTip.delay: 500
    }

    component KindItem: MenuItem {
        id: kindItem
        property string kind
        property int iconCode
        property string label
        objectName: "addDevice_" + kind
        text: VlmTr.t(label)
        contentItem: RowLayout {
            spacing: 12
            VlmIcon {
                codePoint: kindItem.iconCode
                size: 20
                color: kindItem.enabled ? CustomTheme.primaryText : root.disabledColour
            }
            Text {
                Layout.fillWidth: true
                text: kindItem.text
                font.pixelSize: 14
                elide: Text.ElideRight
                color: kindItem.enabled ? CustomTheme.primaryText : root.disabledColour
            }
        }
        onTriggered: kindMenu.choose(kind)
    }

    Divider {}
    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 16
        Layout.preferredHeight: 48
        spacing: 4

        IconButton {
            objectName: "startAllButton"
            codePoint: 0xE037  // play_arrow
            // A green dark enough to read at 3:1 on the bar.
            iconColor: "#2E7D32"
            enabled: root.commands.startAllEnabled
            tip: VlmTr.t(root.commands.startAllTooltip)
            onClicked: root.commands.startAll()
        }
        IconButton {
            objectName: "stopAllButton"
            codePoint: 0xE047  // stop
            enabled: root.commands.stopAllEnabled
            tip: VlmTr.t("simulator.stopall.tooltip")
            onClicked: root.commands.stopAll()
        }
        Bar {}
        LabelledButton {
            id: addDeviceButton
            objectName: "addDeviceButton"
            codePoint: 0xE1B1  // devices
            label: VlmTr.t("simulator.adddevice.button")
            enabled: root.commands.addEnabled
            tip: VlmTr.t("simulator.adddevice.tooltip")
            onClicked: kindMenu.popup(addDeviceButton, 0, addDeviceButton.height)
        }
        LabelledButton {
            objectName: "addTopicButton"
            codePoint: 0xE145  // add
            label: VlmTr.t("simulator.addtopic.button")
            enabled: root.commands.addEnabled
            tip: VlmTr.t("simulator.addtopic.tooltip")
            // The target device exists before the dialog opens (and stays when it is cancelled).
            onClicked: {
                if (!root.viewmodel || !root.dialogs) return
                const deviceId = root.viewmodel.byId.deviceForNewTopicId()
                if (deviceId !== "") root.dialogs.addTopic(deviceId)
            }
        }
        Bar {}
        LabelledButton {
            objectName: "clearRetainedButton"
            codePoint: 0xF236  // unpublished
            label: VlmTr.t("simulator.clearretained.button")
            enabled: root.commands.clearRetainedEnabled
            tip: VlmTr.t("simulator.clearretained.tooltip")
            onClicked: if (root.dialogs) root.dialogs.clearRetained()
        }

        Item { Layout.fillWidth: true }

        // The running rate, right-aligned, one tooltip over all of it.
        RowLayout {
            id: rate
            objectName: "rateIndicator"
            spacing: 6
            readonly property string tip: VlmTr.t("simulator.rate.tooltip")
            HoverHandler { id: rateHover }
            ToolTip.visible: rateHover.hovered
            ToolTip.text: tip
            ToolTip.delay: 500
            VlmIcon {
                objectName: "rateIcon"
                readonly property bool warning: root.commands.rateHigh
                codePoint: warning ? 0xE002 : 0xE9E4  // warning : speed
                size: 20
                color: root.commands.rateGreyed ? root.disabledColour
                                                : warning ? CustomTheme.warningText : CustomTheme.primaryText
            }
            Text {
                objectName: "rateText"
                text: root.commands.rateText
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: CustomTheme.primaryText
            }
            Text {
                objectName: "rateCaption"
                text: root.commands.caption
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: root.commands.rateHigh ? CustomTheme.warningText : CustomTheme.secondaryText
            }
        }
    }
    Divider {}

    // The kinds of device to add, under the add-device button.
    Menu {
        id: kindMenu
        objectName: "deviceKindMenu"
        width: 260
        // A choice that arrives once the bar is gone does nothing.
        function choose(kind) {
            if (!root.visible || !root.dialogs || !root.commands.addEnabled) return
            switch (kind) {
            case "generated": root.dialogs.addDevice(); break
            case "recorded": root.dialogs.addRecordedDevice(); break
            case "vda5050": root.dialogs.addVda5050Device(); break
            case "sparkplug": root.dialogs.addSparkplugDevice(); break
            }
        }
        KindItem { kind: "generated"; iconCode: 0xE1B1; label: "simulator.adddevice.generated" }   // devices
        KindItem {
            kind: "recorded"; iconCode: 0xE889; label: "simulator.adddevice.recorded"                  // history
            enabled: root.dialogs !== null && root.dialogs.state.recordingsAvailable
        }
        KindItem { kind: "vda5050"; iconCode: 0xF049; label: "simulator.adddevice.vda5050" }       // precision_manufacturing
        KindItem { kind: "sparkplug"; iconCode: 0xE9F4; label: "simulator.adddevice.sparkplug" }   // hub
    }
}
