import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the compare dialog: the older message at the left and the
// newer at the right, each with its topic and arrival time, a summary of
// what changed between their payloads, and both payloads with their change
// marks. OK closes it.
Item {
    id: root

    // The simple dialog around this body.
    property var dialog: null
    // The two messages, made by the detail view.
    property CompareMessagesModel model: null

    readonly property alias okButton: okBtn

    implicitWidth: 1000
    // The sides take what the window leaves.
    implicitHeight: {
        const window = root.dialog && root.dialog.parent ? root.dialog.parent.height : 800
        return Math.max(360, Math.min(900, window - 240))
    }

    // A topic pill followed by the arrival time; a long topic is cut off.
    component SideHeader: Item {
        id: header
        property string topic
        property color topicColor
        property string time
        implicitHeight: 28
        // The pill reaches 20 beyond the chip's width.
        FastTopicChip {
            id: pill
            objectName: "chip"
            width: Math.max(0, Math.min(textWidth, header.width - timeLabel.implicitWidth - 8 - 20))
            height: 28
            topic: header.topic
            topicColor: header.topicColor
            highlighted: false
            tappable: false
        }
        Label {
            id: timeLabel
            objectName: "time"
            x: pill.width + 20 + 8
            anchors.verticalCenter: pill.verticalCenter
            text: header.time
            textFormat: Text.PlainText
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        // Headers ---------------------------------------------------------------
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            SideHeader {
                objectName: "olderHeader"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                topic: root.model ? root.model.olderTopic : ""
                topicColor: root.model ? root.model.olderColor : "black"
                time: root.model ? root.model.olderTime : ""
            }
            SideHeader {
                objectName: "newerHeader"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                topic: root.model ? root.model.newerTopic : ""
                topicColor: root.model ? root.model.newerColor : "black"
                time: root.model ? root.model.newerTime : ""
            }
        }

        // Summary ---------------------------------------------------------------
        ColumnLayout {
            objectName: "summary"
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "summaryText"
                Layout.fillWidth: true
                text: root.model ? root.model.summaryText : ""
                textFormat: Text.PlainText
                font.weight: root.model && root.model.summaryKind === "changes" ? Font.Medium : Font.Normal
                wrapMode: Text.Wrap
            }
            Repeater {
                objectName: "changeLines"
                model: root.model ? root.model.changeLines : []
                delegate: TextEdit {
                    required property string modelData
                    objectName: "changeLine"
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: 13
                    color: Material.foreground
                    selectionColor: Material.accentColor
                }
            }
            Label {
                objectName: "moreChanges"
                visible: text !== ""
                text: root.model ? root.model.moreChangesText : ""
                textFormat: Text.PlainText
                color: CustomTheme.secondaryText
            }
        }

        // The two sides -----------------------------------------------------------
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 16
            Repeater {
                model: ["old", "current"]
                delegate: Rectangle {
                    required property string modelData
                    objectName: modelData === "old" ? "olderSide" : "newerSide"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    color: "transparent"
                    border.width: 1
                    border.color: Material.dividerColor
                    PayloadDiffView {
                        objectName: "diffView"
                        anchors.fill: parent
                        anchors.margins: 1
                        oldValue: root.model ? root.model.olderValue : undefined
                        newValue: root.model ? root.model.newerValue : undefined
                        side: parent.modelData
                    }
                }
            }
        }
    }

    // OK has the focus once the dialog is open.
    Connections {
        target: root.dialog
        function onOpened() { okBtn.forceActiveFocus() }
    }

    property Item actions: RowLayout {
        spacing: 0
        Item { Layout.fillWidth: true; Layout.preferredWidth: 3 }
        FilledButton {
            id: okBtn
            objectName: "okButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: VlmTr.t("vlm.common.ok")
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: if (root.dialog) root.dialog.controller.dismiss()
        }
    }
}
