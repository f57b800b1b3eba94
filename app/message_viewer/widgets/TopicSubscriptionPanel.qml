import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The strip of the open project's subscriptions: one chip per subscription
// in its colour (grey while paused); a press pauses or resumes it, its
// delete icon removes it at once, and the round button opens the add-topic
// dialog. Without an open project only the watermark and a disabled button.
RowLayout {
    id: root

    required property MessageViewerViewmodel viewModel

    readonly property bool projectOpen: AppProviders.project.isProjectOpen
    // Read again whenever the project or the live subscriptions change.
    readonly property var subscriptions: {
        // Every project change notifies through these.
        AppProviders.project.projectName
        AppProviders.project.brokerAddress
        return root.projectOpen ? root.viewModel.subscriptions.topicSubscriptionList : []
    }
    readonly property alias addButton: addBtn
    readonly property alias chips: chipRepeater

    // Shows the add-topic dialog and waits until it closes; the usage event
    // is reported once per opening, whatever the user did in it.
    function addTopic() {
        if (!root.projectOpen) return
        const future = AppProviders.dialogs.openSimple({ title: VlmTr.t("addtopicdialog.title"), content: addTopicDialog.component(),
                                                         width: 820 }, root)
        const report = function() { root.viewModel.subscriptions.reportTopicSubscribed() }
        if (future.done) report()
        else future.settled.connect(report)
    }

    function _show(error) { if (error) AppProviders.showError(error) }

    spacing: 12

    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(48, chipFlow.implicitHeight + 16)

        VlmPlainText {
            objectName: "subscriptionWatermark"
            anchors.centerIn: parent
            text: VlmTr.t("topicsubscriptionpanel.watermark")
            font.pixelSize: 32
            color: root.VlmTheme.of.color("outline")
            opacity: 0.35
        }

        Flow {
            id: chipFlow
            objectName: "subscriptionChips"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            // Chips 8 apart in a line; each cell is 4 higher than its chip,
            // so that lines are 12 apart.
            spacing: 8
            Repeater {
                id: chipRepeater
                model: root.subscriptions
                Item {
                    id: cell
                    required property var modelData
                    readonly property alias topic: chip.topic
                    readonly property alias paused: chip.paused
                    objectName: "subscriptionChip"
                    width: chip.implicitWidth
                    height: chip.implicitHeight + 4
                    TopicChip {
                        id: chip
                        width: parent.width
                        height: implicitHeight
                        topic: cell.modelData.topic
                        topicColor: cell.modelData.color
                        paused: cell.modelData.paused
                        deletable: true
                        keyboardOperable: true
                        onPressed: root._show(root.viewModel.subscriptions.togglePauseTopicSubscriptionFromScreen(cell.modelData.topic))
                        onDeleted: topic => root._show(root.viewModel.subscriptions.removeTopicSubscriptionFromScreen(topic))
                    }
                }
            }
        }
    }

    RoundButton {
        id: addBtn
        objectName: "addSubscriptionButton"
        Layout.alignment: Qt.AlignVCenter
        enabled: root.projectOpen
        implicitWidth: 44
        implicitHeight: 44
        background: Rectangle {
            radius: width / 2
            color: addBtn.enabled ? addBtn.Material.accent : root.VlmTheme.of.color("disabled")
            opacity: addBtn.pressed ? 0.8 : 1
        }
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: VlmTr.t("topicsubscriptionpanel.subscribebutton.tooltip")
        contentItem: VlmIcon {
            codePoint: VlmIcons.codePoint("add")
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: "white"
        }
        onClicked: root.addTopic()
    }

    // Loads when first opened, not with the window.
    LazyComponent { id: addTopicDialog; source: "qrc:/Ombrix/message_viewer/widgets/AddTopicDialog.qml" }
}
