import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The recorder tab's command bar between two dividers: record, stop,
// bookmark and save the flight ring; play, pause, stop and step; the speed,
// loop and the playback options; at the right the button that adds the
// selected recording to the simulation and the recording menu. What is
// enabled and the tooltips come from RecorderCommandState.
ColumnLayout {
    id: root

    property RecorderCommandState commands: null
    property RecorderDialogs dialogs: null
    // The id of the selected stored recording (for the menu).
    property string selectedId: ""

    signal addToSimulationRequested()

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
            size: 22
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: button.enabled ? button.iconColor : CustomTheme.secondaryText
        }
        ToolTip.visible: hovered && tip !== ""
        ToolTip.text: tip
        ToolTip.delay: 500
    }
    component LabelledButton: ToolButton {
        id: labelled
        property int codePoint: 0
        property string label: ""
        property string tip: ""
        property color iconColor: CustomTheme.primaryText
        implicitHeight: 40
        contentItem: RowLayout {
            spacing: 6
            VlmIcon {
                codePoint: labelled.codePoint
                size: 20
                color: labelled.enabled ? labelled.iconColor : CustomTheme.secondaryText
            }
            Text {
                text: labelled.label
                font.pixelSize: 14
                font.weight: Font.Medium
                color: labelled.enabled ? CustomTheme.primaryText : CustomTheme.secondaryText
            }
        }
        ToolTip.visible: hovered && tip !== ""
        ToolTip.text: tip
        ToolTip.delay: 500
    }

    Divider {}
    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        Layout.preferredHeight: 48
        spacing: 4

        // Record group.
        LabelledButton {
            objectName: "recordButton"
            codePoint: 0xE061  // fiber_manual_record
            iconColor: "#C62828"
            label: VlmTr.t("recorder.record.button")
            enabled: root.commands !== null && root.commands.recordEnabled
            tip: root.commands ? VlmTr.t(root.commands.recordTooltip) : ""
            onClicked: root.dialogs.record()
        }
        IconButton {
            objectName: "stopRecordingButton"
            codePoint: 0xE047  // stop
            enabled: root.commands !== null && root.commands.stopRecordingEnabled
            tip: VlmTr.t("recorder.stoprecording.tooltip")
            onClicked: root.commands.stopRecording()
        }
        IconButton {
            objectName: "bookmarkButton"
            codePoint: 0xE866  // bookmark
            enabled: root.commands !== null && root.commands.bookmarkEnabled
            tip: VlmTr.t("recorder.bookmark.tooltip")
            onClicked: root.commands.addBookmark()
        }
        LabelledButton {
            objectName: "saveFlightButton"
            codePoint: 0xE161  // save
            label: root.commands ? VlmTr.t(root.commands.saveFlightLabel) : ""
            enabled: root.commands !== null && root.commands.saveFlightEnabled
            tip: root.commands ? VlmTr.t(root.commands.saveFlightTooltip) : ""
            onClicked: root.commands.saveFlight()
        }
        Bar {}
        // Playback group.
        IconButton {
            objectName: "playButton"
            codePoint: 0xE037  // play_arrow
            enabled: root.commands !== null && root.commands.playEnabled
            tip: root.commands ? VlmTr.t(root.commands.playTooltip) : ""
            onClicked: root.dialogs.play()
        }
        IconButton {
            objectName: "pauseButton"
            codePoint: 0xE034  // pause
            enabled: root.commands !== null && root.commands.pauseEnabled
            tip: VlmTr.t("recorder.pause.tooltip")
            onClicked: root.commands.pause()
        }
        IconButton {
            objectName: "stopPlaybackButton"
            codePoint: 0xE047  // stop
            enabled: root.commands !== null && root.commands.stopPlaybackEnabled
            tip: VlmTr.t("recorder.stopplayback.tooltip")
            onClicked: root.commands.stopPlayback()
        }
        IconButton {
            objectName: "stepButton"
            codePoint: 0xE044  // skip_next
            enabled: root.commands !== null && root.commands.stepEnabled
            tip: VlmTr.t("recorder.step.tooltip")
            onClicked: root.commands.step()
        }
        Bar {}
        // Speed group.
        ComboBox {
            id: speedBox
            objectName: "speedBox"
            Layout.preferredWidth: 96
            enabled: root.commands !== null && root.commands.speedEnabled
            model: root.commands ? root.commands.speedLabels : []
            currentIndex: root.commands ? root.commands.speedIndex : -1
            displayText: currentIndex >= 0 ? currentText : ""
            onActivated: index => root.commands.chooseSpeed(index)
            HoverHandler { id: speedHover }
            ToolTip.visible: speedHover.hovered && !speedBox.popup.visible
            ToolTip.text: VlmTr.t("recorder.speed.tooltip")
            ToolTip.delay: 500
        }
        IconButton {
            objectName: "loopButton"
            codePoint: 0xE040  // repeat
            checkable: true
            checked: root.commands !== null && root.commands.loop
            iconColor: checked ? CustomTheme.accent : CustomTheme.primaryText
            enabled: root.commands !== null && root.commands.speedEnabled
            tip: VlmTr.t("recorder.loop.tooltip")
            onClicked: {
                root.commands.toggleLoop()
                checked = Qt.binding(() => root.commands !== null && root.commands.loop)
            }
        }
        IconButton {
            objectName: "optionsButton"
            codePoint: 0xE429  // tune
            enabled: root.commands !== null && root.commands.speedEnabled
            tip: VlmTr.t("recorder.options.tooltip")
            onClicked: root.dialogs.playbackOptions()
        }

        Item { Layout.fillWidth: true }

        // Right end.
        LabelledButton {
            objectName: "addToSimulationButton"
            visible: root.commands !== null && root.commands.addToSimulationShown
            codePoint: 0xE145  // add
            label: VlmTr.t("recorder.addtosimulation.button")
            enabled: root.commands !== null && root.commands.addToSimulationEnabled
            tip: root.commands ? VlmTr.t(root.commands.addToSimulationTooltip) : ""
            onClicked: root.addToSimulationRequested()
        }
        IconButton {
            id: moreButton
            objectName: "recordingMenuButton"
            codePoint: 0xE5D4  // more_vert
            enabled: root.commands !== null && root.commands.menuEnabled
            tip: VlmTr.t("recorder.more.tooltip")
            onClicked: root.dialogs.showRecordingMenu(root.selectedId, moreButton, 0, moreButton.height)
        }
    }
    Divider {}
}
