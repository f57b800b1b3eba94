import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// A protocol profile's interpretation of a message as collapsible
// sections: labelled values with their level marks, tables (muted rows in
// the hint colour), or the raw fields as JSON indented by two spaces. A
// section collapsed for one message stays collapsed for every message that
// has it. Every text from the payload is shown as plain text.
//
// The topic viewer hands it the message to show, its decoding, its Sparkplug
// B live view (for the rebirth action) and its collapsed sections.
//
// On its own it scrolls its sections; the detail view instead makes it as
// high as its sections need (`naturalHeight`) inside the pane's one scroll.
ScrollView {
    id: root

    // The message shown (a ReceivedMqttMessagePtr; empty for none).
    property var message
    property MessageDecoding decoding: null
    property SparkplugLiveView sparkplugView: null
    property CollapsedSections collapsedSections: null
    readonly property alias presenter: presenter
    // The height that shows every section without scrolling.
    readonly property real naturalHeight: sectionColumn.implicitHeight + topPadding + bottomPadding

    // A rebirth request of one edge node, to be confirmed and sent.
    signal rebirthRequested(string groupId, string edgeNodeId)

    contentWidth: availableWidth
    clip: true

    InterpretedPayloadPresenter {
        id: presenter
        message: root.message
        decoding: root.decoding
        sparkplugView: root.sparkplugView
        collapsedSections: root.collapsedSections
    }

    readonly property color hintColor: CustomTheme.secondaryText

    function levelColor(level, fallback) {
        return level === 0 ? fallback : CustomTheme.interpretationTextColor(level)
    }

    component LevelIcon: VlmIcon {
        property int level: 0
        visible: level > 0
        codePoint: level === 2 ? 0xE000 : 0xE002  // error, warning
        size: 16
        color: CustomTheme.interpretationColor(level)
    }

    ColumnLayout {
        id: sectionColumn
        width: root.availableWidth
        spacing: 4

        Repeater {
            // Built once the view has its width: wrapped values laid out
            // at a width of nothing first keep heights that push rows apart.
            model: root.availableWidth > 0 ? presenter.sections : []
            delegate: ColumnLayout {
                id: section
                required property var modelData
                Layout.fillWidth: true
                spacing: 2

                RowLayout {
                    objectName: "sectionHeading"
                    spacing: 4
                    VlmIcon {
                        objectName: "sectionChevron"
                        codePoint: section.modelData.collapsed ? 0xE5CC : 0xE5CF  // chevron_right, expand_more
                        size: 20
                        color: Material.foreground
                    }
                    VlmPlainText {
                        objectName: "sectionTitle"
                        text: section.modelData.title
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        color: Material.foreground
                    }
                    TapHandler { onTapped: presenter.toggle(section.modelData.id) }
                }

                // Values
                GridLayout {
                    objectName: "sectionValues"
                    visible: !section.modelData.collapsed && section.modelData.kind === "values"
                    Layout.leftMargin: 24
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 16
                    rowSpacing: 2
                    Repeater {
                        model: section.modelData.kind === "values" ? section.modelData.values : []
                        delegate: VlmPlainText {
                            required property var modelData
                            text: modelData.label
                            color: root.hintColor
                            Layout.row: index
                            Layout.column: 0
                            required property int index
                        }
                    }
                    Repeater {
                        model: section.modelData.kind === "values" ? section.modelData.values : []
                        delegate: RowLayout {
                            id: valueRow
                            required property var modelData
                            required property int index
                            Layout.row: index
                            Layout.column: 1
                            Layout.fillWidth: true
                            spacing: 4
                            LevelIcon { level: valueRow.modelData.level }
                            TextEdit {
                                objectName: "valueText"
                                Layout.fillWidth: true
                                readOnly: true
                                selectByMouse: true
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.Wrap
                                text: valueRow.modelData.value
                                font.pixelSize: 15
                                color: root.levelColor(valueRow.modelData.level, Material.foreground)
                            }
                            Label {
                                objectName: "rebirthRequestedLabel"
                                visible: valueRow.modelData.action === "sparkplug.rebirth" && presenter.rebirthOffered
                                         && presenter.rebirthRequestedTime !== ""
                                text: VlmTr.t("sparkplug.rebirth.requested.label", [presenter.rebirthRequestedTime])
                                font.pixelSize: 12
                                color: root.hintColor
                            }
                            Button {
                                objectName: "rebirthButton"
                                flat: true
                                visible: valueRow.modelData.action === "sparkplug.rebirth" && presenter.rebirthOffered
                                         && presenter.rebirthRequestedTime === ""
                                enabled: presenter.canRequestRebirth
                                text: VlmTr.t("sparkplug.rebirth.button")
                                onClicked: root.rebirthRequested(presenter.edgeNodeGroupId, presenter.edgeNodeId)
                            }
                        }
                    }
                }

                // Table
                ScrollView {
                    id: tableScroll
                    objectName: "sectionTable"
                    visible: !section.modelData.collapsed && section.modelData.kind === "table"
                             && section.modelData.columns.length > 0
                    Layout.leftMargin: 24
                    Layout.fillWidth: true
                    Layout.preferredHeight: tableColumn.implicitHeight + 12
                    ScrollBar.vertical.policy: ScrollBar.AlwaysOff
                    contentWidth: tableColumn.implicitWidth
                    Column {
                        id: tableColumn
                        readonly property var columns: section.modelData.kind === "table" ? section.modelData.columns : []
                        // Columns share the width the view has, 64 to 140 px
                        // each; a table of more columns than fit scrolls sideways.
                        readonly property real cellWidth: columns.length === 0 ? 140
                            : Math.max(64, Math.min(140, (tableScroll.width - 16 * (columns.length - 1)) / columns.length))
                        Row {
                            spacing: 16
                            height: 28
                            Repeater {
                                model: tableColumn.columns
                                delegate: VlmPlainText {
                                    required property var modelData
                                    width: tableColumn.cellWidth
                                    elide: Text.ElideRight
                                    text: modelData
                                    color: root.hintColor
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                }
                            }
                        }
                        Repeater {
                            model: section.modelData.kind === "table" ? section.modelData.rows : []
                            delegate: Row {
                                id: tableRow
                                objectName: "tableRow"
                                required property var modelData
                                spacing: 16
                                Repeater {
                                    model: tableRow.modelData.cells
                                    delegate: Row {
                                        required property var modelData
                                        required property int index
                                        width: tableColumn.cellWidth
                                        height: 26
                                        spacing: 4
                                        LevelIcon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            level: index === 0 ? tableRow.modelData.level : 0
                                        }
                                        VlmPlainText {
                                            objectName: "tableCell"
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: modelData
                                            elide: Text.ElideRight
                                            width: tableColumn.cellWidth - (index === 0 && tableRow.modelData.level > 0 ? 20 : 0)
                                            color: tableRow.modelData.muted ? root.hintColor
                                                   : root.levelColor(tableRow.modelData.level, Material.foreground)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                // Raw JSON
                TextEdit {
                    objectName: "sectionJson"
                    visible: !section.modelData.collapsed && section.modelData.kind === "raw"
                    Layout.leftMargin: 24
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    font.family: "DejaVu Sans Mono"
                    color: Material.foreground
                    text: section.modelData.kind === "raw" ? section.modelData.json : ""
                }
            }
        }
    }
}
