import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The payload schema of the topic that a node editor edits, one row per
// field, with buttons to add a field and to edit the whole schema as JSON
// Schema.
//
// Use:
//     SchemaTable {
//         Layout.fillWidth: true
//         editor: nodeEditorModel   // the DocNodeEditorModel of the topic
//         dialogs: documentationDialogs   // DocumentationDialogs: editSchemaField, editSchemaJson
//     }
//
// A tap on a row's cells runs dialogs.editSchemaField(table, editor, {path,
// required}); "Add field" runs it without a path; "Edit as JSON Schema" runs
// dialogs.editSchemaJson(table, editor). A row's remove button removes the
// field and everything below it at once. The rows follow every change of
// the schema.
ColumnLayout {
    id: root

    property QtObject editor: null
    property var dialogs: null

    readonly property SchemaTableModel rows: rowModel
    readonly property int rowCount: rowModel.count

    // The table's monospace and body fonts.
    readonly property font codeFont: Qt.font({ family: "DejaVu Sans Mono", pixelSize: 13 })
    readonly property font cellFont: Qt.font({ pixelSize: 14 })
    readonly property font headerFont: Qt.font({ pixelSize: 12, weight: Font.Medium })

    function editField(path, required) {
        if (root.dialogs && root.editor) root.dialogs.editSchemaField(root, root.editor, { path: path, required: required })
    }
    function editJson() {
        if (root.dialogs && root.editor) root.dialogs.editSchemaJson(root, root.editor)
    }

    spacing: 0

    SchemaTableModel {
        id: rowModel
        editor: root.editor
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        VlmPlainText {
            objectName: "schemaTableTitle"
            Layout.fillWidth: true
            text: VlmTr.t("schematable.title")
            font.pixelSize: 16
            font.weight: Font.Medium
            color: CustomTheme.primaryText
            elide: Text.ElideRight
        }
        component IconTextButton: Button {
            id: iconButton
            property int codePoint
            flat: true
            contentItem: RowLayout {
                spacing: 6
                VlmIcon { codePoint: iconButton.codePoint; size: 18; color: CustomTheme.primaryText }
                Text {
                    text: iconButton.text
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: CustomTheme.primaryText
                }
            }
        }
        IconTextButton {
            objectName: "schemaEditJson"
            codePoint: 0xEAD3  // data_object
            text: VlmTr.t("schematable.editjson.button")
            onClicked: root.editJson()
        }
        IconTextButton {
            objectName: "schemaAddField"
            codePoint: VlmIcons.codePoint("add")
            text: VlmTr.t("schematable.addfield.button")
            onClicked: root.editField(null, false)
        }
    }

    VlmPlainText {
        objectName: "schemaTableEmpty"
        visible: rowModel.count === 0
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: VlmTr.t("schematable.empty.label")
        color: CustomTheme.secondaryText
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }

    // The column widths follow what the cells need: unit as wide as its
    // widest cell, type too up to 160 points (a longer label wraps at its
    // spaces, never narrower than its longest word). Of the room left, with
    // the description's header kept whole, the path takes what its widest
    // cell needs while the range keeps room for two lines, and the range
    // takes up to its widest cell (wrapping to a second line when short, and
    // shown whole on hover when even two lines are short); the description
    // takes the rest.
    Item {
        id: columns
        visible: rowModel.count > 0
        Layout.fillWidth: true
        Layout.topMargin: 8
        implicitHeight: table.implicitHeight

        readonly property real gap: 12
        readonly property int revision: rowModel.revision
        function headerWidth(header) {
            return columns.revision < 0 ? 0 : rowModel.widestText("", root.headerFont, VlmTr.t(header)) + 2
        }
        function need(column, font, header) {
            return columns.revision < 0 ? 0 : Math.max(rowModel.widestText(column, font, "") + 2, headerWidth(header))
        }
        readonly property real typeWidth: revision < 0 ? 0 : Math.max(rowModel.widestWord("type", root.cellFont),
                                                                       Math.min(rowModel.widestText("type", root.cellFont, ""), 160),
                                                                       rowModel.widestText("type", root.headerFont, VlmTr.t("schematable.type"))) + 2
        readonly property real unitWidth: need("unit", root.cellFont, "schematable.unit")
        readonly property real flexible: Math.max(0, width - typeWidth - unitWidth - 48 - 48 - 7 * gap)
        readonly property real available: Math.max(0, flexible - headerWidth("schematable.description"))
        readonly property real pathNeed: need("path", root.codeFont, "schematable.field")
        readonly property real rangeNeed: need("range", root.cellFont, "schematable.range")
        readonly property real rangeFloor: Math.min(rangeNeed, Math.max(headerWidth("schematable.range"), Math.ceil(rangeNeed / 2) + 8))
        readonly property real pathWidth: Math.max(headerWidth("schematable.field"), Math.min(pathNeed, available - rangeFloor))
        readonly property real rangeWidth: Math.max(headerWidth("schematable.range"), Math.min(rangeNeed, available - pathWidth))
        readonly property real descriptionWidth: Math.max(0, flexible - pathWidth - rangeWidth)

        Column {
            id: table
            width: parent.width

            // The header row.
            Item {
                objectName: "schemaHeaderRow"
                width: table.width
                height: 40
                Row {
                    anchors.fill: parent
                    leftPadding: columns.gap / 2
                    spacing: columns.gap
                    component HeaderCell: VlmPlainText {
                        height: 40
                        verticalAlignment: Text.AlignVCenter
                        font: root.headerFont
                        color: CustomTheme.secondaryText
                        elide: Text.ElideRight
                    }
                    HeaderCell { width: columns.pathWidth; text: VlmTr.t("schematable.field") }
                    HeaderCell { width: columns.typeWidth; text: VlmTr.t("schematable.type") }
                    HeaderCell { width: columns.unitWidth; text: VlmTr.t("schematable.unit") }
                    HeaderCell { width: columns.rangeWidth; text: VlmTr.t("schematable.range") }
                    // Centred over its 48 points, spilling into the gaps beside it
                    // rather than cut.
                    HeaderCell {
                        objectName: "schemaHeaderRequired"
                        width: 48
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideNone
                        text: VlmTr.t("schematable.required")
                    }
                    HeaderCell { width: columns.descriptionWidth; text: VlmTr.t("schematable.description") }
                    Item { width: 48; height: 40 }
                }
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: CustomTheme.shade(300) }
            }

            Repeater {
                model: rowModel
                delegate: Item {
                    id: row
                    required property int index
                    required property string path
                    required property string typeLabel
                    required property string unit
                    required property string range
                    required property bool required
                    required property string description
                    objectName: "schemaRow"
                    width: table.width
                    height: 44

                    Rectangle {
                        anchors.fill: parent
                        color: rowArea.containsMouse ? CustomTheme.shade(100) : "transparent"
                    }
                    // A tap on the first six cells edits the field.
                    MouseArea {
                        id: rowArea
                        objectName: "schemaRowTap"
                        width: parent.width - 48 - columns.gap / 2
                        height: parent.height
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.editField(row.path, row.required)
                    }
                    Row {
                        anchors.fill: parent
                        leftPadding: columns.gap / 2
                        spacing: columns.gap
                        component Cell: VlmPlainText {
                            height: 44
                            verticalAlignment: Text.AlignVCenter
                            font: root.cellFont
                            color: CustomTheme.primaryText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Cell {
                            objectName: "schemaCellPath"
                            width: columns.pathWidth
                            text: row.path
                            font: root.codeFont
                        }
                        Cell {
                            objectName: "schemaCellType"
                            width: columns.typeWidth
                            text: row.typeLabel
                            wrapMode: Text.WordWrap
                            maximumLineCount: 2
                        }
                        Cell { objectName: "schemaCellUnit"; width: columns.unitWidth; text: row.unit }
                        Cell {
                            id: rangeCell
                            objectName: "schemaCellRange"
                            width: columns.rangeWidth
                            text: row.range
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            // A range longer than two lines shows whole on hover.
                            HoverHandler { id: rangeHover; enabled: rangeCell.truncated }
                            VlmPlainToolTip {
                                objectName: "schemaRangeTip"
                                visible: rangeHover.hovered && rangeCell.truncated
                                text: rangeCell.text
                            }
                        }
                        Item {
                            width: 48
                            height: 44
                            VlmIcon {
                                objectName: "schemaRequiredMark"
                                anchors.centerIn: parent
                                visible: row.required
                                codePoint: VlmIcons.codePoint("check")
                                size: 20
                                color: CustomTheme.primaryText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: VlmTr.t("schematable.required")
                            }
                        }
                        Cell { objectName: "schemaCellDescription"; width: columns.descriptionWidth; text: row.description }
                        Item {
                            id: removeCell
                            width: 48
                            height: 44
                            ToolButton {
                                objectName: "schemaRemove"
                                anchors.centerIn: parent
                                ToolTip.visible: hovered
                                ToolTip.text: VlmTr.t("schematable.remove.tooltip")
                                Accessible.name: VlmTr.t("schematable.remove.tooltip")
                                contentItem: VlmIcon {
                                    codePoint: 0xE15D  // remove_circle_outline
                                    size: 20
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    color: CustomTheme.secondaryText
                                }
                                onClicked: if (root.editor) root.editor.removeSchemaFieldAt(row.path)
                            }
                        }
                    }
                    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: CustomTheme.shade(300) }
                }
            }
        }
    }
}
