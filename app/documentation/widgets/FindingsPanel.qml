import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The conformance check's findings under the documentation editor: the head
// line with the error and warning counts, the check's topic filters and the
// clear, export and close buttons; below it the findings, one line each,
// errors first. Hovering a line shows the offending payload; clicking one
// selects its documented node. Topics, details and payloads are shown as
// plain text.
Item {
    id: root

    property FindingsPanelViewmodel panel: null
    // Where the panel's messages go: an object with showInfo(text) and
    // showError(text), as the page's snack bar messenger. Without one the
    // messages still leave through the signals below.
    property var messenger: null

    signal infoShown(string text)
    signal errorShown(string text)

    implicitHeight: 280

    readonly property color hintColor: CustomTheme.secondaryText
    // The table's columns: fixed 36, shares of 4 and 2, fixed 72 and 84, a
    // share of 6. The rule column is widened to the longest rule name (up to
    // a third of the flexible width), the topic and detail sharing the rest
    // 4 to 6; a rule name longer still shows whole in a tooltip.
    readonly property real flexibleWidth: Math.max(0, list.width - 36 - 72 - 84)
    function share(n) { return root.flexibleWidth * n / 12 }
    FontMetrics { id: cellMetrics; font.pixelSize: 14 }
    readonly property real ruleFit: {
        const labels = root.panel ? root.panel.ruleLabels : []
        let widest = 0
        for (let i = 0; i < labels.length; ++i) widest = Math.max(widest, cellMetrics.advanceWidth(labels[i]))
        return Math.ceil(widest) + 12 + 2  // the cell's padding, and a little air
    }
    readonly property real ruleWidth: Math.min(Math.max(share(2), root.ruleFit), root.flexibleWidth / 3)
    function columnWidth(i) {
        const rest = root.flexibleWidth - root.ruleWidth
        return [36, rest * 0.4, root.ruleWidth, 72, 84, rest * 0.6][i]
    }

    Connections {
        target: root.panel
        function onInfoShown(text) {
            root.infoShown(text)
            if (root.messenger) root.messenger.showInfo(text)
        }
        function onErrorShown(text) {
            root.errorShown(text)
            if (root.messenger) root.messenger.showError(text)
        }
    }

    component SeverityIcon: VlmIcon {
        property int severity: 0
        codePoint: severity === 0 ? 0xE000 : 0xE002  // error, warning
        size: 18
        color: root.panel ? root.panel.severityColor(severity) : "transparent"
    }
    component TextButton: ToolButton {
        id: button
        property int codePoint: 0
        property string label: ""
        implicitHeight: 40
        contentItem: RowLayout {
            spacing: 6
            VlmIcon {
                codePoint: button.codePoint
                size: 20
                color: button.enabled ? CustomTheme.primaryText : CustomTheme.secondaryText
            }
            Text {
                text: button.label
                font.pixelSize: 14
                font.weight: Font.Medium
                color: button.enabled ? CustomTheme.primaryText : CustomTheme.secondaryText
            }
        }
    }
    component Cell: VlmPlainText {
        property int column: 0
        width: root.columnWidth(column)
        height: parent ? parent.height : 0
        leftPadding: 6
        rightPadding: 6
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 14
        color: CustomTheme.primaryText
    }

    Rectangle {
        objectName: "findingsDivider"
        width: parent.width
        height: 1
        color: CustomTheme.shade(300)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 1
        spacing: 0

        // The head line --------------------------------------------------------
        RowLayout {
            objectName: "findingsHead"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            Layout.leftMargin: 12
            Layout.rightMargin: 4
            spacing: 6

            Label {
                objectName: "findingsTitle"
                text: VlmTr.t("docfindings.title")
                font.pixelSize: 16
                font.weight: Font.Medium
                color: CustomTheme.primaryText
                Layout.rightMargin: 10
            }
            SeverityIcon { objectName: "errorIcon"; severity: 0 }
            Text {
                objectName: "errorCount"
                text: root.panel ? String(root.panel.errorCount) : "0"
                font.family: "DejaVu Sans Mono"
                font.pixelSize: 14
                color: root.panel ? root.panel.severityTextColor(0) : CustomTheme.primaryText
                Layout.rightMargin: 8
            }
            SeverityIcon { objectName: "warningIcon"; severity: 1 }
            Text {
                objectName: "warningCount"
                text: root.panel ? String(root.panel.warningCount) : "0"
                font.family: "DejaVu Sans Mono"
                font.pixelSize: 14
                color: root.panel ? root.panel.severityTextColor(1) : CustomTheme.primaryText
                Layout.rightMargin: 10
            }
            VlmPlainText {
                objectName: "findingsFilters"
                Layout.fillWidth: true
                text: root.panel ? root.panel.filtersText : ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                color: root.hintColor
            }
            TextButton {
                objectName: "findingsClearButton"
                codePoint: 0xE0B8  // clear_all: stacked lines
                label: VlmTr.t("docfindings.clear.button")
                enabled: root.panel !== null && root.panel.canClear
                onClicked: root.panel.clear()
            }
            TextButton {
                objectName: "findingsExportButton"
                codePoint: 0xE2C4  // file_download
                label: VlmTr.t("docfindings.export.button")
                enabled: root.panel !== null && root.panel.canExport
                onClicked: root.panel.exportFindings(root)
            }
            ToolButton {
                id: closeButton
                objectName: "findingsCloseButton"
                implicitWidth: 40
                implicitHeight: 40
                enabled: root.panel !== null && root.panel.canClose
                contentItem: VlmIcon {
                    codePoint: 0xE5CD  // close
                    size: 20
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: closeButton.enabled ? CustomTheme.primaryText : CustomTheme.secondaryText
                }
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: VlmTr.t("docfindings.close.tooltip")
                onClicked: root.panel.close()
            }
        }

        // The findings ---------------------------------------------------------
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "findingsEmpty"
                anchors.centerIn: parent
                visible: root.panel !== null && root.panel.emptyText !== ""
                text: root.panel ? root.panel.emptyText : ""
                color: root.hintColor
                font.pixelSize: 14
            }

            ListView {
                id: list
                objectName: "findingsList"
                anchors.fill: parent
                visible: root.panel !== null && root.panel.findingCount > 0
                clip: true
                model: root.panel ? root.panel.findings : null
                boundsBehavior: Flickable.StopAtBounds
                activeFocusOnTab: true
                keyNavigationEnabled: true
                currentIndex: -1
                ScrollBar.vertical: ScrollBar {}
                Keys.onReturnPressed: root.panel.activate(currentIndex)
                Keys.onEnterPressed: root.panel.activate(currentIndex)

                header: Item {
                    objectName: "findingsHeader"
                    width: ListView.view.width
                    height: 32
                    Row {
                        anchors.fill: parent
                        Item { width: root.columnWidth(0); height: parent.height }
                        Repeater {
                            model: ["topic", "rule", "count", "last", "detail"]
                            Cell {
                                required property string modelData
                                required property int index
                                column: index + 1
                                text: VlmTr.t("docfindings." + modelData)
                                horizontalAlignment: modelData === "count" ? Text.AlignRight : Text.AlignLeft
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: root.hintColor
                            }
                        }
                    }
                    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: CustomTheme.shade(300) }
                }

                delegate: Item {
                    id: line
                    objectName: "findingLine"
                    required property int index
                    required property int severity
                    required property string topic
                    required property string rule
                    required property string count
                    required property string last
                    required property string detail
                    required property string payloadTip
                    required property bool hasNode
                    width: ListView.view.width
                    height: 32

                    Rectangle {
                        anchors.fill: parent
                        color: CustomTheme.primary
                        opacity: hover.hovered && line.hasNode ? 0.08 : line.ListView.isCurrentItem && list.activeFocus ? 0.12 : 0
                    }
                    Row {
                        anchors.fill: parent
                        Item {
                            width: root.columnWidth(0)
                            height: parent.height
                            SeverityIcon { anchors.centerIn: parent; severity: line.severity }
                        }
                        Cell {
                            objectName: "findingTopic"
                            column: 1
                            text: line.topic
                            font.family: "DejaVu Sans Mono"
                            font.pixelSize: 13
                        }
                        Cell {
                            id: ruleCell
                            objectName: "findingRule"
                            column: 2
                            text: line.rule
                            HoverHandler { id: ruleHover }
                        }
                        Cell {
                            objectName: "findingCount"
                            column: 3
                            text: line.count
                            font.family: "DejaVu Sans Mono"
                            font.pixelSize: 13
                            horizontalAlignment: Text.AlignRight
                        }
                        Cell { objectName: "findingLast"; column: 4; text: line.last }
                        Cell { objectName: "findingDetail"; column: 5; text: line.detail }
                    }
                    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: CustomTheme.shade(200) }

                    HoverHandler {
                        id: hover
                        cursorShape: line.hasNode ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                    TapHandler {
                        onTapped: {
                            list.currentIndex = line.index
                            root.panel.activate(line.index)
                        }
                    }
                    // Over a rule name cut short, the whole name in place of the payload.
                    readonly property bool ruleTipShown: ruleHover.hovered && ruleCell.truncated
                    VlmPlainToolTip {
                        objectName: "findingRuleTip"
                        visible: line.ruleTipShown
                        text: line.rule
                    }
                    VlmPlainToolTip {
                        objectName: "findingPayloadTip"
                        visible: hover.hovered && line.payloadTip !== "" && !line.ruleTipShown
                        text: line.payloadTip
                        font.family: "DejaVu Sans Mono"
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
