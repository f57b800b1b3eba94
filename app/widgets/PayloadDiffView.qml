import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// How one payload differs from another. Two JSON objects or arrays: the
// lines of one side with their change marks, in a list that builds its lines
// as it scrolls; the user selects across lines with the mouse (Shift extends,
// Ctrl+A selects all) and copies with Ctrl+C. Anything else: the payloads as
// text blocks.
Item {
    id: root

    // The earlier and the later payload: a decoded value from a view model,
    // a text, a number, a bool, a JS object or array, or nothing.
    property var oldValue
    property var newValue
    // "old" or "current": that side only; empty: both payloads combined.
    property string side: ""

    readonly property PayloadDiffModel model: diff
    readonly property alias listView: lineList
    // The colour the view is drawn on: the marks of the rows are translucent
    // over it.
    property color surfaceColor: Material.background

    // The colour of a text on a row of `background` (a mark over the
    // surface, or nothing): black or white by the theme's text-colour rule,
    // so that every text reads at 4.5 : 1 at least, the notes beside
    // changed values included.
    function textColorOn(background) {
        return CustomTheme.getTextColor(Qt.tint(root.surfaceColor, background))
    }

    implicitWidth: 400
    implicitHeight: 200
    activeFocusOnTab: true

    PayloadDiffModel {
        id: diff
        oldValue: root.oldValue
        newValue: root.newValue
        side: root.side
    }

    Keys.onPressed: function(event) {
        if (!diff.jsonMode) return
        if (event.matches(StandardKey.Copy)) {
            diff.copySelection()
            event.accepted = true
        } else if (event.matches(StandardKey.SelectAll)) {
            diff.selectAll()
            event.accepted = true
        }
    }

    // JSON mode --------------------------------------------------------------

    ListView {
        id: lineList
        objectName: "payloadDiffLines"
        anchors.fill: parent
        visible: diff.jsonMode
        clip: true
        model: diff.jsonMode ? diff : null
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        // Where a drag over the lines is, as a line and a column of its text.
        function positionAt(item, x, y) {
            const p = item.mapToItem(lineList.contentItem, x, y)
            if (p.y < 0 || lineList.count === 0) return { row: 0, column: 0 }
            let row = lineList.indexAt(0, p.y)
            if (row < 0) return { row: lineList.count - 1, column: Number.MAX_SAFE_INTEGER }
            const line = lineList.itemAtIndex(row)
            if (!line) return { row: row, column: 0 }
            const q = line.textItem.mapFromItem(lineList.contentItem, p.x, p.y)
            return { row: row, column: line.textItem.positionAt(q.x, q.y) }
        }

        // Scrolls on while a selection is dragged beyond the list's edge.
        Timer {
            id: autoScroll
            property Item source
            property point at
            interval: 50
            repeat: true
            onTriggered: {
                const p = source.mapToItem(lineList, at.x, at.y)
                const step = p.y < 0 ? p.y : p.y - lineList.height
                if (step === 0) return
                lineList.contentY = Math.max(0, Math.min(lineList.contentY + step,
                                                         lineList.contentHeight - lineList.height))
                const pos = lineList.positionAt(source, at.x, at.y)
                diff.extendSelection(pos.row, pos.column)
            }
        }

        delegate: Rectangle {
            id: line
            objectName: "payloadDiffLine"
            required property int index
            required property int indent
            required property string text
            required property string kind
            required property var other
            required property color background
            required property int selectionStart
            required property int selectionEnd
            readonly property alias textItem: lineText
            readonly property alias noteItem: note
            readonly property alias content: content

            width: ListView.view ? ListView.view.width : 0
            height: content.height + 2
            color: background

            function applySelection() {
                if (selectionStart < 0) lineText.deselect()
                else lineText.select(selectionStart, selectionEnd)
            }
            onSelectionStartChanged: applySelection()
            onSelectionEndChanged: applySelection()
            Component.onCompleted: applySelection()

            Flow {
                id: content
                objectName: "payloadDiffLineContent"
                x: 16 * line.indent + 4
                y: 1
                width: Math.max(0, line.width - x)

                TextMetrics {
                    id: metrics
                    font: lineText.font
                    text: line.text
                }
                TextEdit {
                    id: lineText
                    objectName: "payloadDiffLineText"
                    width: Math.min(metrics.advanceWidth + 2, content.width)
                    text: line.text
                    font: diff.payloadFont(line.kind === "removed")
                    color: root.textColorOn(line.background)
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    readOnly: true
                    selectByMouse: false
                    persistentSelection: true
                    activeFocusOnPress: false
                    selectionColor: line.Material.accentColor
                    selectedTextColor: CustomTheme.getTextColor(selectionColor)
                }
                Text {
                    id: note
                    objectName: "payloadDiffLineNote"
                    visible: line.other !== undefined && line.other !== null
                    text: visible ? "  " + VlmTr.t(diff.noteKey, [line.other]) : ""
                    font: diff.payloadFont(false, true)
                    // Told apart from the value by its slant, not by a
                    // paler colour: grey read at 2.5 : 1 on the amber mark.
                    color: root.textColorOn(line.background)
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    width: Math.min(implicitWidth, content.width)
                }
            }

            MouseArea {
                id: lineMouse
                anchors.fill: parent
                preventStealing: true
                cursorShape: Qt.IBeamCursor
                onPressed: function(mouse) {
                    root.forceActiveFocus()
                    const pos = lineList.positionAt(lineMouse, mouse.x, mouse.y)
                    if ((mouse.modifiers & Qt.ShiftModifier) && diff.hasSelection)
                        diff.extendSelection(pos.row, pos.column)
                    else
                        diff.startSelection(pos.row, pos.column)
                }
                onPositionChanged: function(mouse) {
                    const pos = lineList.positionAt(lineMouse, mouse.x, mouse.y)
                    diff.extendSelection(pos.row, pos.column)
                    const p = mapToItem(lineList, mouse.x, mouse.y)
                    autoScroll.source = lineMouse
                    autoScroll.at = Qt.point(mouse.x, mouse.y)
                    autoScroll.running = p.y < 0 || p.y > lineList.height
                }
                onReleased: autoScroll.running = false
                onCanceled: autoScroll.running = false
                onDoubleClicked: function(mouse) {
                    // The whole line.
                    diff.startSelection(line.index, 0)
                    diff.extendSelection(line.index, line.text.length)
                }
            }
        }
    }

    // Text mode --------------------------------------------------------------

    ColumnLayout {
        id: blockColumn
        objectName: "payloadDiffBlocks"
        anchors.fill: parent
        visible: !diff.jsonMode
        spacing: 8

        Repeater {
            id: blockRepeater
            model: diff.jsonMode ? [] : diff.blocks

            delegate: Rectangle {
                id: block
                objectName: "payloadDiffBlock"
                required property var modelData
                required property int index
                readonly property string kind: modelData.kind
                readonly property alias textItem: blockText

                // Each of two blocks takes at most half of the height.
                readonly property real maxHeight: (blockColumn.height - blockColumn.spacing * (blockRepeater.count - 1))
                                                  / Math.max(1, blockRepeater.count)
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.preferredHeight: Math.min(blockText.contentHeight + 8, maxHeight)
                color: modelData.background
                clip: true

                ScrollView {
                    id: blockScroll
                    anchors.fill: parent
                    anchors.margins: 4
                    contentWidth: availableWidth

                    TextArea {
                        id: blockText
                        objectName: "payloadDiffBlockText"
                        text: block.modelData.text
                        font: diff.payloadFont(block.kind === "removed")
                        color: root.textColorOn(block.modelData.background)
                        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                        readOnly: true
                        selectByMouse: true
                        persistentSelection: true
                        selectionColor: block.Material.accentColor
                        selectedTextColor: CustomTheme.getTextColor(selectionColor)
                        // No field look: the text on its mark.
                        topPadding: 0
                        bottomPadding: 0
                        leftPadding: 0
                        rightPadding: 0
                        topInset: 0
                        bottomInset: 0
                        background: null
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
