import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the broker statistics dialog: a status line, the summary of
// well-known values and every system topic with its last value, filtered.
// The view model connects its own side connection once the dialog is open
// and closes it when the dialog closes.
ColumnLayout {
    id: root

    // The simple dialog around this body.
    property var dialog: null

    readonly property BrokerStatsViewmodel viewmodel: vm
    readonly property alias okButton: okBtn
    readonly property alias filterField: filter
    readonly property alias topicList: list

    spacing: 12
    implicitWidth: 760

    BrokerStatsViewmodel {
        id: vm
    }

    Connections {
        target: root.dialog
        // The dialog is on screen: connect, without waiting here.
        function onOpened() {
            okBtn.forceActiveFocus()
            vm.startFromScreen()
        }
    }
    Connections {
        target: root.dialog ? root.dialog.controller : null
        function onClosed() { vm.dispose() }
    }
    Connections {
        target: vm
        function onChanged() { root.syncTopics() }
    }

    // The list follows the view model row by row, so that it keeps its
    // place while the values change under the reader.
    ListModel {
        id: topicRows
    }
    function syncTopics() {
        const rows = vm.topics
        let i = 0
        for (let j = 0; j < rows.length; ++j) {
            const want = rows[j]
            while (i < topicRows.count && topicRows.get(i).topic < want.topic) topicRows.remove(i)
            if (i < topicRows.count && topicRows.get(i).topic === want.topic) {
                if (topicRows.get(i).value !== want.value) topicRows.setProperty(i, "value", want.value)
            } else {
                topicRows.insert(i, { topic: want.topic, value: want.value })
            }
            ++i
        }
        if (i < topicRows.count) topicRows.remove(i, topicRows.count - i)
    }

    component SelectableValue: TextEdit {
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font.pixelSize: 14
        color: "#212121"
    }

    // The status line.
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        VlmLoadingIndicatorWidget {
            visible: vm.state === "waiting"
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
        VlmPlainText {
            objectName: "statsStatus"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.Medium
            color: vm.state === "failed" ? root.VlmTheme.of.color("error") : "#212121"
            text: {
                switch (vm.state) {
                case "waiting": return VlmTr.t("brokerstatsdialog.waiting")
                case "receiving": return VlmTr.t("brokerstatsdialog.receiving")
                case "noData": return VlmTr.t("brokerstatsdialog.nodata")
                case "failed": return VlmTr.t("brokerstatsdialog.failed", [vm.errorMessage])
                default: return VlmTr.t("brokerstatsdialog.connecting")
                }
            }
        }
    }

    // The summary, while there is any.
    ColumnLayout {
        objectName: "statsSummary"
        Layout.fillWidth: true
        visible: vm.summary.length > 0
        spacing: 0
        Repeater {
            objectName: "summaryRows"
            model: vm.summary
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 16
                Label {
                    Layout.preferredWidth: 220
                    text: modelData.label
                    textFormat: Text.PlainText
                    font.weight: Font.Medium
                }
                SelectableValue {
                    objectName: "summaryValue"
                    Layout.fillWidth: true
                    topPadding: 3
                    bottomPadding: 3
                    text: modelData.value
                }
            }
        }
    }

    // The topics header with the filter.
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 16
        Label {
            objectName: "topicCount"
            Layout.fillWidth: true
            text: VlmTr.plural("brokerstatsdialog.topics.label", vm.topicCount, [vm.topicCount])
            font.pixelSize: 16
            font.weight: Font.Medium
        }
        TextField {
            id: filter
            objectName: "topicFilterField"
            Layout.preferredWidth: 260
            placeholderText: VlmTr.t("brokerstatsdialog.filter.label")
            placeholderTextColor: CustomTheme.secondaryText
            selectByMouse: true
            onTextChanged: vm.topicFilter = text
        }
    }

    // Every system topic with its last value, built as it scrolls into view.
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 196
        color: "transparent"
        border.width: 1
        border.color: "#E0E0E0"
        radius: 4

        ListView {
            id: list
            objectName: "topicList"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            model: topicRows
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: RowLayout {
                required property string topic
                required property string value
                required property int index
                width: ListView.view.width
                spacing: 12
                SelectableValue {
                    Layout.preferredWidth: list.width * 0.55
                    Layout.leftMargin: 8
                    topPadding: 3
                    bottomPadding: 3
                    text: topic
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: 13
                }
                SelectableValue {
                    Layout.fillWidth: true
                    Layout.rightMargin: 8
                    topPadding: 3
                    bottomPadding: 3
                    text: value
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: 13
                }
            }
        }
    }

    property Item actions: RowLayout {
        spacing: 16
        Item { Layout.fillWidth: true }
        FilledButton {
            id: okBtn
            objectName: "okButton"
            text: VlmTr.t("vlm.common.ok")
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: if (root.dialog) root.dialog.controller.dismiss()
        }
    }
}
