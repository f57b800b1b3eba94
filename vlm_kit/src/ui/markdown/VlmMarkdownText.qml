import QtQuick
import VlmKit

// A short text with **bold**, *italic*, [links](address) and "> " quote
// lines. Every other character is shown as written.
Column {
    id: root

    property string text: ""
    property font font: Qt.font({ pixelSize: 16 })
    property color color: root.VlmTheme.of.color("onSurface")
    property bool selectable: true

    readonly property var lines: VlmMarkdown.lines(text)
    // The width of the longest line unwrapped, quote boxes included.
    readonly property real naturalWidth: measure.implicitWidth + (hasQuote ? 26 : 0)
    readonly property bool hasQuote: lines.some(function(l) { return l.quote })

    Text {
        id: measure
        visible: false
        textFormat: Text.RichText
        font: root.font
        text: root.lines.map(function(l) { return l.html }).join("<br>")
    }

    Repeater {
        model: root.lines

        delegate: Item {
            id: line

            required property var modelData
            readonly property bool quote: modelData.quote
            readonly property alias paragraph: paragraph

            width: root.width
            height: quote ? paragraph.implicitHeight + 8 + 4 : paragraph.implicitHeight

            Rectangle {
                visible: line.quote
                y: 2
                width: parent.width
                height: paragraph.implicitHeight + 8
                color: root.VlmTheme.of.color("surfaceContainerHighest", "surface")

                Rectangle {
                    width: 3
                    height: parent.height
                    readonly property color primary: root.VlmTheme.of.color("primary")
                    color: Qt.rgba(primary.r, primary.g, primary.b, 0.5)
                }
            }

            TextEdit {
                id: paragraph
                x: line.quote ? 13 : 0
                y: line.quote ? 6 : 0
                width: parent.width - (line.quote ? 23 : 0)
                readOnly: true
                selectByMouse: root.selectable
                activeFocusOnPress: false
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                font.family: root.font.family
                font.pixelSize: root.font.pixelSize > 0 ? root.font.pixelSize : 16
                font.weight: root.font.weight
                font.italic: line.quote || root.font.italic
                color: root.color
                text: line.modelData.html
                clip: true
            }
        }
    }
}
