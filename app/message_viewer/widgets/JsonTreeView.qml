import QtQuick
import QtQuick.Controls
import VlmKit
import Ombrix

// A decoded JSON value as a collapsible tree: one row per member or element
// in the payload's order, "key: value" with the value in the payload font;
// objects and arrays show their size and open by their arrow or a click on
// the row. A small value opens whole, a large one shows its first level.
Item {
    id: root

    property JsonTreeModel model
    property font valueFont
    // Rows shown opened at once up to this size of the whole tree.
    property int expandAllLimit: 500

    readonly property alias treeView: tree
    readonly property int indent: 20

    // Opens the tree as it first shows a value.
    function expandInitially() {
        if (!root.model) return
        if (root.model.nodeCount <= root.expandAllLimit) tree.expandRecursively()
    }

    Connections {
        target: root.model
        function onValueChanged() { Qt.callLater(root.expandInitially) }
    }
    Component.onCompleted: Qt.callLater(root.expandInitially)

    TreeView {
        id: tree
        objectName: "jsonTree"
        anchors.fill: parent
        clip: true
        model: root.model
        boundsBehavior: Flickable.StopAtBounds
        columnWidthProvider: function(column) { return Math.max(1, tree.width) }
        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: row

            required property TreeView treeView
            required property bool isTreeNode
            required property bool expanded
            required property bool hasChildren
            required property int depth
            required property int row
            required property string key
            required property string valueText
            required property string kind
            required property bool isContainer

            objectName: "jsonRow:" + key
            implicitWidth: tree.width
            implicitHeight: Math.max(22, valueText.implicitHeight + 4)

            TapHandler {
                enabled: row.hasChildren
                onTapped: row.treeView.toggleExpanded(row.row)
            }
            HoverHandler {
                enabled: row.hasChildren
                cursorShape: Qt.PointingHandCursor
            }

            Item {
                id: arrow
                x: row.depth * root.indent
                width: 20
                height: 20
                y: 1
                VlmIcon {
                    objectName: "jsonExpandArrow"
                    anchors.centerIn: parent
                    visible: row.hasChildren
                    codePoint: row.expanded ? 0xE5CF : 0xE5CC  // expand_more, chevron_right
                    size: 18
                    color: CustomTheme.shade(700)
                }
            }

            Text {
                id: keyText
                objectName: "jsonRowKey"
                x: arrow.x + arrow.width
                y: 2
                width: Math.min(implicitWidth, (row.width - x) / 2)
                visible: row.key !== ""
                text: row.key + ":"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: root.valueFont
                color: "#37474F"
            }
            Text {
                id: valueText
                objectName: "jsonRowValue"
                x: keyText.visible ? keyText.x + keyText.width + 6 : keyText.x
                y: 2
                width: Math.max(0, row.width - x - 8)
                // An open object or array shows its members instead of its size.
                text: row.isContainer && row.expanded ? "" : row.valueText
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font: root.valueFont
                color: root.colorOf(row.kind)
            }
        }
    }

    function colorOf(kind) {
        switch (kind) {
        case "string": return "#2E7D32"
        case "number": return "#1565C0"
        case "boolean": return "#6A1B9A"
        case "null": return CustomTheme.secondaryText
        default: return CustomTheme.secondaryText
        }
    }
}
