import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The comparison tab: the options on the left, the verdict and one row per
// topic on the right; a row with a payload difference opens both payloads
// side by side.
Item {
    id: root

    property CompareViewmodel viewmodel: null
    readonly property var vm: root.viewmodel
    readonly property color dividerColor: "#1F000000"

    function control(name) { return root.vm ? root.vm.form.control(name) : null }

    // After a press that ran nothing, the first field in error comes into
    // view and takes the focus: the button sits at the foot of a pane that
    // scrolls, and its message may stand far above it.
    function revealError() {
        if (!root.vm) return
        const fields = { recording: recordingBox, countTolerance: countToleranceField, ignore: ignoreField,
                         numberTolerance: numberToleranceField, timingTolerance: timingToleranceField,
                         remaps: remapsField }
        const field = fields[root.vm.firstInvalid()]
        if (!field) return
        const flick = options.contentItem
        const top = field.mapToItem(flick.contentItem, 0, 0).y - 36
        const bottom = top + field.height + 36 + 24
        if (top < flick.contentY) flick.contentY = Math.max(0, top)
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(flick.contentHeight - flick.height, bottom - flick.height)
        if (field === recordingBox) recordingBox.forceActiveFocus()
        else if (field.field) field.field.forceActiveFocus()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: root.vm !== null && root.vm.hasRecording

        // --- Options ---
        ScrollView {
            id: options
            objectName: "compareOptions"
            Layout.preferredWidth: 360
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: 360 - 24
                x: 12
                // Room above each field for its label once it holds text.
                spacing: 14

                Label {
                    Layout.topMargin: 12
                    Layout.fillWidth: true
                    text: root.vm ? VlmTr.t("compare.with.label", [root.vm.recordingName]) : ""
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                }
                Label { text: VlmTr.t("compare.recording.label"); color: CustomTheme.secondaryText; font.pixelSize: 12 }
                ComboBox {
                    id: recordingBox
                    objectName: "recordingBox"
                    Layout.fillWidth: true
                    textRole: "text"
                    valueRole: "value"
                    model: root.vm ? root.vm.candidateList : []
                    // The box shows what the form holds as B, never where it
                    // last stood: a box whose list fills moves to its first
                    // entry by itself, which the form does not hold.
                    displayText: root.vm && root.vm.chosenIndex >= 0 ? root.vm.chosenText
                                                                     : VlmTr.t("compare.recording.placeholder")
                    function sync() { currentIndex = root.vm ? root.vm.chosenIndex : -1 }
                    onCountChanged: sync()
                    onModelChanged: sync()
                    Component.onCompleted: sync()
                    Connections {
                        target: root.vm
                        function onChanged() { recordingBox.sync() }
                    }
                    onActivated: index => root.control("recording").updateFromUser(root.vm.candidateList[index].value)
                    // A recording's name and start rarely fit the pane on one
                    // line: they wrap to a second, and the whole text shows on
                    // hover when even two are not enough.
                    contentItem: Label {
                        id: recordingText
                        leftPadding: recordingBox.mirrored ? 0 : 12
                        rightPadding: recordingBox.mirrored ? 12 : 0
                        topPadding: 6
                        bottomPadding: 6
                        text: recordingBox.displayText
                        color: root.vm && root.vm.chosenIndex >= 0 ? CustomTheme.primaryText : CustomTheme.secondaryText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                    HoverHandler { id: recordingHover }
                    ToolTip.visible: recordingHover.hovered && recordingText.truncated
                    ToolTip.text: recordingBox.displayText
                    delegate: ItemDelegate {
                        required property var modelData
                        width: recordingBox.width
                        text: modelData.text
                        contentItem: Label { text: parent.text; wrapMode: Text.Wrap; textFormat: Text.PlainText }
                    }
                }
                Label {
                    objectName: "recordingError"
                    visible: text !== ""
                    text: root.control("recording") ? root.control("recording").errorText : ""
                    color: CustomTheme.errorText
                    font.pixelSize: 12
                }

                component Check: CheckBox {
                    id: check
                    property string name: ""
                    Layout.fillWidth: true
                    // Long labels wrap within the pane rather than end cut.
                    contentItem: Label {
                        text: check.text
                        font: check.font
                        leftPadding: check.indicator && !check.mirrored ? check.indicator.width + check.spacing : 0
                        rightPadding: check.indicator && check.mirrored ? check.indicator.width + check.spacing : 0
                        wrapMode: Text.Wrap
                        verticalAlignment: Text.AlignVCenter
                        color: check.enabled ? check.Material.foreground : check.Material.hintTextColor
                    }
                    checked: root.control(name) ? root.control(name).value === true : false
                    onToggled: root.control(name).updateFromUser(checked)
                }
                component NumberField: VlmReactiveTextField {
                    Layout.fillWidth: true
                    field.inputMethodHints: Qt.ImhFormattedNumbersOnly
                }
                component HelpedField: ColumnLayout {
                    property alias control: textField.control
                    property alias label: textField.label
                    property alias field: textField.field
                    property string helper: ""
                    property string help: ""
                    Layout.fillWidth: true
                    spacing: 0
                    RowLayout {
                        Layout.fillWidth: true
                        VlmReactiveTextField { id: textField; Layout.fillWidth: true }
                        VlmIcon {
                            visible: parent.parent.help !== ""
                            codePoint: 0xE88E  // info
                            size: 20
                            color: CustomTheme.secondaryText
                            HoverHandler { id: helpHover }
                            ToolTip.visible: helpHover.hovered
                            ToolTip.text: parent.parent.help
                        }
                    }
                    Label { text: parent.helper; color: CustomTheme.secondaryText; font.pixelSize: 12; wrapMode: Text.Wrap; Layout.fillWidth: true }
                }

                Check { objectName: "countsBox"; name: "counts"; text: VlmTr.t("compare.counts.label") }
                NumberField { id: countToleranceField; objectName: "countToleranceField"; control: root.control("countTolerance"); label: VlmTr.t("compare.counttolerance.label") }
                Check { objectName: "payloadsBox"; name: "payloads"; text: VlmTr.t("compare.payloads.label") }
                HelpedField {
                    id: ignoreField
                    objectName: "ignoreField"
                    control: root.control("ignore")
                    label: VlmTr.t("compare.ignore.label")
                    helper: VlmTr.t("compare.ignore.helper")
                    help: VlmTr.t("compare.ignore.help")
                }
                NumberField { id: numberToleranceField; objectName: "numberToleranceField"; control: root.control("numberTolerance"); label: VlmTr.t("compare.numbertolerance.label") }
                Check { objectName: "timingBox"; name: "timing"; text: VlmTr.t("compare.timing.label") }
                NumberField { id: timingToleranceField; objectName: "timingToleranceField"; control: root.control("timingTolerance"); label: VlmTr.t("compare.timingtolerance.label") }
                HelpedField {
                    id: remapsField
                    objectName: "remapsField"
                    control: root.control("remaps")
                    label: VlmTr.t("compare.remaps.label")
                    helper: VlmTr.t("compare.remaps.helper")
                }
                Check {
                    objectName: "rangeBox"
                    name: "range"
                    visible: root.vm !== null && root.vm.hasRange
                    text: VlmTr.t("compare.range.label")
                }
                FilledButton {
                    objectName: "compareButton"
                    Layout.bottomMargin: 12
                    enabled: root.vm !== null && !root.vm.running
                    text: VlmTr.t("compare.compare.button")
                    onClicked: {
                        root.vm.startCompare()
                        root.revealError()
                    }
                }
            }
        }
        Rectangle { Layout.preferredWidth: 1; Layout.fillHeight: true; color: root.dividerColor }

        // --- Result ---
        Item {
            objectName: "compareResult"
            Layout.fillWidth: true
            Layout.fillHeight: true

            ProgressBar {
                anchors.centerIn: parent
                width: 240
                visible: root.vm !== null && root.vm.running
                value: root.vm ? root.vm.progress : 0
            }
            Label {
                objectName: "compareError"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 24)
                wrapMode: Text.Wrap
                visible: root.vm !== null && !root.vm.running && root.vm.hasError
                text: root.vm ? root.vm.error : ""
                color: CustomTheme.errorText
            }
            Label {
                anchors.centerIn: parent
                visible: root.vm !== null && !root.vm.running && !root.vm.hasError && !root.vm.hasResult
                text: VlmTr.t("compare.noresult.label")
                color: CustomTheme.secondaryText
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 0
                visible: root.vm !== null && !root.vm.running && !root.vm.hasError && root.vm.hasResult

                Label {
                    objectName: "verdict"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    text: root.vm ? root.vm.verdictText : ""
                    color: root.vm && root.vm.resultEqual ? "#1B5E20" : CustomTheme.errorText
                }

                // The difference column, empty for most topics, gives the
                // counts and intervals room for both sides on one line.
                readonly property var weights: [4, 2, 2.5, 3, 3.5]
                function widthOf(column, total) { return total * weights[column] / 15 }

                Row {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 36
                    Repeater {
                        model: ["compare.column.topic", "compare.column.status", "compare.column.messages",
                                "compare.column.interval", "compare.column.difference"]
                        delegate: Label {
                            required property string modelData
                            required property int index
                            objectName: "compareHeader" + index
                            width: parent.parent.widthOf(index, parent.width)
                            height: 36
                            rightPadding: 8
                            verticalAlignment: Text.AlignVCenter
                            text: VlmTr.t(modelData)
                            font.pixelSize: 12
                            lineHeight: 0.9
                            color: CustomTheme.secondaryText
                            // A narrow pane gives a title two lines before it cuts it.
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                }
                Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: root.dividerColor }
                ListView {
                    id: rows
                    objectName: "compareRows"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: root.vm ? root.vm.rows : []
                    readonly property var table: parent
                    delegate: ItemDelegate {
                        id: row
                        required property var modelData
                        required property int index
                        objectName: "compareRow"
                        width: rows.width
                        height: 44
                        padding: 0
                        hoverEnabled: modelData.hasDifference
                        onClicked: if (modelData.hasDifference) {
                            differenceDialog.difference = root.vm.differenceOf(index)
                            differenceDialog.open()
                        }
                        // Each cell takes two lines before it cuts its text;
                        // a cut topic shows whole on hover.
                        component Cell: Label {
                            property int column: 0
                            property bool error: false
                            width: rows.table.widthOf(column, row.width)
                            height: 44
                            rightPadding: 8
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                            maximumLineCount: 2
                            lineHeight: 0.9
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            color: error ? CustomTheme.errorText : CustomTheme.primaryText
                            font.weight: error ? Font.Medium : Font.Normal
                        }
                        contentItem: Row {
                            // A topic too long for two lines keeps its start
                            // and its end on one: topics differ at their ends.
                            Cell {
                                id: topicCell
                                objectName: "compareTopic"
                                column: 0
                                text: row.modelData.topic
                                readonly property bool fitsTwoLines:
                                    topicMetrics.advanceWidth <= 1.8 * (width - rightPadding)
                                wrapMode: fitsTwoLines ? Text.WrapAtWordBoundaryOrAnywhere : Text.NoWrap
                                elide: fitsTwoLines ? Text.ElideRight : Text.ElideMiddle
                                TextMetrics { id: topicMetrics; font: topicCell.font; text: topicCell.text }
                                HoverHandler { id: topicHover }
                                ToolTip.visible: topicHover.hovered && topicCell.truncated
                                ToolTip.text: row.modelData.topic
                                ToolTip.delay: 500
                            }
                            Cell { column: 1; text: row.modelData.status; error: row.modelData.statusError }
                            Cell { column: 2; text: row.modelData.messages; error: row.modelData.messagesError }
                            Cell { column: 3; text: row.modelData.interval; error: row.modelData.intervalError }
                            Cell { column: 4; text: row.modelData.difference; error: true }
                        }
                        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: root.dividerColor }
                    }
                }
            }
        }
    }

    Dialog {
        id: differenceDialog
        objectName: "differenceDialog"
        property var difference: ({})
        modal: true
        anchors.centerIn: Overlay.overlay
        // A plain card: the style's elevation shadow does not draw with the software renderer.
        background: Rectangle { color: "#FFFFFF"; radius: 4; border.color: "#1F000000" }
        contentWidth: 800
        contentHeight: differenceBody.implicitHeight
        height: implicitHeaderHeight + differenceBody.implicitHeight + topPadding + bottomPadding
        title: difference.title || ""

        ColumnLayout {
            id: differenceBody
            width: 800
            spacing: 8
            Label {
                visible: (differenceDialog.difference.path || "") !== ""
                text: differenceDialog.difference.path || ""
                textFormat: Text.PlainText
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(500, sides.implicitHeight)
                clip: true
                RowLayout {
                    id: sides
                    width: 800
                    spacing: 24
                    Repeater {
                        model: [["A", "offsetA", "payloadA", "missingA"], ["B", "offsetB", "payloadB", "missingB"]]
                        delegate: ColumnLayout {
                            required property var modelData
                            Layout.preferredWidth: (800 - 24) / 2
                            Layout.alignment: Qt.AlignTop
                            spacing: 4
                            Label { text: modelData[0]; font.pixelSize: 16; font.weight: Font.Medium }
                            Label { text: differenceDialog.difference[modelData[1]] || ""; color: CustomTheme.secondaryText }
                            TextEdit {
                                objectName: "payload" + modelData[0]
                                Layout.fillWidth: true
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                textFormat: TextEdit.PlainText
                                text: differenceDialog.difference[modelData[2]] || ""
                                color: differenceDialog.difference[modelData[3]] ? CustomTheme.secondaryText : CustomTheme.primaryText
                                font.family: "DejaVu Sans Mono"
                                font.pixelSize: 13
                            }
                        }
                    }
                }
            }
            Button {
                objectName: "differenceCloseButton"
                Layout.alignment: Qt.AlignRight
                flat: true
                text: VlmTr.t("compare.close.button")
                onClicked: differenceDialog.close()
            }
        }
    }
}
