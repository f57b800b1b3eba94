import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of a fault menu: two columns of 260 with a thin divider between
// them, aligned at the top. Each column holds captioned groups (a divider
// before every group but the first) of fault lines 36 high: a 28 wide slot
// with the check mark of a switching fault that is on, then the label on one
// line, greyed when the fault cannot be chosen now. A tap (or Enter or Space
// on the focused line) on a fault that can be chosen emits `chosen`; one that
// cannot be chosen does nothing.
Item {
    id: root

    // Controls that cannot be used now: Material's disabled grey (38 % black),
    // apart from the grey of captions and hints.
    readonly property color disabledColour: "#9E9E9E"

    // [[{caption, lines: [{fault, label, checked, enabled, tooltip, tooltipArgs}]}]],
    // read once when the menu opened.
    property var columns: []

    signal chosen(string fault)

    readonly property int columnWidth: 260
    implicitWidth: columnWidth * 2 + 1
    implicitHeight: row.implicitHeight

    // Gives the keyboard focus to the first line that can be chosen.
    function focusFirst() {
        for (let c = 0; c < columnRepeater.count; ++c) {
            const column = columnRepeater.itemAt(c)
            if (column && column.focusFirst()) return true
        }
        return false
    }

    Row {
        id: row
        Repeater {
            id: columnRepeater
            model: root.columns
            delegate: Row {
                id: columnRow
                required property var modelData
                required property int index
                function focusFirst() {
                    for (let g = 0; g < groupRepeater.count; ++g) {
                        const group = groupRepeater.itemAt(g)
                        if (group && group.focusFirst()) return true
                    }
                    return false
                }
                Rectangle {
                    visible: columnRow.index > 0
                    width: 1
                    height: row.height
                    color: CustomTheme.shade(300)
                }
                Column {
                    objectName: "faultColumn" + columnRow.index
                    width: root.columnWidth
                    Repeater {
                        id: groupRepeater
                        model: columnRow.modelData
                        delegate: Column {
                            id: group
                            required property var modelData
                            required property int index
                            width: root.columnWidth
                            function focusFirst() {
                                for (let l = 0; l < lineRepeater.count; ++l) {
                                    const line = lineRepeater.itemAt(l)
                                    if (line && line.enabledLine) {
                                        line.focusLine()
                                        return true
                                    }
                                }
                                return false
                            }
                            Rectangle {
                                visible: group.index > 0
                                width: root.columnWidth
                                height: 1
                                color: CustomTheme.shade(300)
                            }
                            Item {
                                width: root.columnWidth
                                height: 28
                                Text {
                                    objectName: "faultCaption_" + group.modelData.caption
                                    anchors.left: parent.left
                                    anchors.leftMargin: 12
                                    anchors.right: parent.right
                                    anchors.bottom: parent.bottom
                                    anchors.bottomMargin: 2
                                    text: VlmTr.t(group.modelData.caption)
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    font.letterSpacing: 0.4
                                    color: CustomTheme.secondaryText
                                }
                            }
                            Repeater {
                                id: lineRepeater
                                model: group.modelData.lines
                                delegate: Item {
                                    id: lineBox
                                    required property var modelData
                                    width: root.columnWidth
                                    height: 36
                                    readonly property bool enabledLine: line.enabled
                                    function focusLine() { line.forceActiveFocus(Qt.TabFocusReason) }
                                    // The tooltip shows over greyed lines too (a disabled button takes no hover).
                                    HoverHandler { id: lineHover }
                                    ToolTip.visible: lineHover.hovered && lineBox.modelData.tooltip !== ""
                                    ToolTip.text: lineBox.modelData.tooltip !== ""
                                                  ? VlmTr.t(lineBox.modelData.tooltip, lineBox.modelData.tooltipArgs) : ""
                                    ToolTip.delay: 500

                                    AbstractButton {
                                        id: line
                                        objectName: "fault_" + lineBox.modelData.fault
                                        readonly property bool checkedMark: lineBox.modelData.checked
                                        readonly property string tooltipText: lineBox.ToolTip.text
                                        anchors.fill: parent
                                        enabled: lineBox.modelData.enabled
                                        focusPolicy: Qt.StrongFocus
                                        hoverEnabled: true
                                        Accessible.role: Accessible.MenuItem
                                        Accessible.name: VlmTr.t(lineBox.modelData.label)
                                        Accessible.checkable: lineBox.modelData.checked
                                        Accessible.checked: lineBox.modelData.checked
                                        function choose() { if (enabled) root.chosen(lineBox.modelData.fault) }
                                        function step(forward) {
                                            const next = nextItemInFocusChain(forward)
                                            if (next) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                                        }
                                        onClicked: choose()
                                        Keys.onReturnPressed: choose()
                                        Keys.onEnterPressed: choose()
                                        Keys.onDownPressed: step(true)
                                        Keys.onUpPressed: step(false)
                                        background: Rectangle {
                                            color: line.down ? CustomTheme.shade(100)
                                                             : (line.hovered || line.activeFocus) ? CustomTheme.shade(50) : "transparent"
                                            border.width: line.activeFocus ? 2 : 0
                                            border.color: CustomTheme.primary
                                        }
                                        contentItem: Item {
                                            VlmIcon {
                                                objectName: "faultCheck"
                                                visible: line.checkedMark
                                                x: 5
                                                anchors.verticalCenter: parent.verticalCenter
                                                codePoint: VlmIcons.codePoint("check")
                                                size: 18
                                                color: line.enabled ? CustomTheme.primaryText : root.disabledColour
                                            }
                                            Text {
                                                objectName: "faultLabel"
                                                x: 28
                                                width: parent.width - 28 - 12
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: VlmTr.t(lineBox.modelData.label)
                                                textFormat: Text.PlainText
                                                elide: Text.ElideRight
                                                maximumLineCount: 1
                                                font.pixelSize: 14
                                                color: line.enabled ? CustomTheme.primaryText : root.disabledColour
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
