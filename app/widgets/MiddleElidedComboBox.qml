import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import VlmKit

// A drop-down of long texts such as topics, whose ends tell them apart: the
// chosen text and the list's entries are elided in the middle where they do
// not fit, and the whole text shows in a tooltip. The list is wider than the
// box where the window has room. `hint` says what the box chooses; its
// tooltip shows it under the whole chosen text.
ComboBox {
    id: root

    property string hint: ""
    // The list's widest: as wide as the box at least, up to the window.
    property real popupMaximumWidth: 720
    // Whether the box is as wide as its widest text (as far as its layout
    // lets it) rather than as its chosen one.
    property bool fitWidest: false
    readonly property bool textTruncated: shown.truncated
    property real widestTextWidth: 0
    function measureWidest() {
        if (!fitWidest) return
        const count = Math.min(root.count, 500)
        let widest = 0
        for (let i = 0; i < count; ++i) {
            metrics.text = root.textAt(i)
            widest = Math.max(widest, metrics.advanceWidth)
        }
        widestTextWidth = Math.ceil(widest)
    }
    onCountChanged: measureWidest()
    onModelChanged: measureWidest()
    onFontChanged: measureWidest()
    TextMetrics { id: metrics; font: root.font }
    TextMetrics { id: chosenMetrics; font: root.font; text: root.displayText }

    hoverEnabled: true
    // Wrapped where the text is wider than the tooltip (a topic anywhere).
    // Below the box, so that a tall tooltip of a long topic never covers it.
    VlmPlainToolTip {
        objectName: "comboToolTip"
        x: 0
        y: root.height + 6
        visible: root.hovered && !root.down && !root.popup.visible && text !== ""
        text: shown.truncated ? (root.hint !== "" ? root.displayText + "\n" + root.hint : root.displayText) : root.hint
    }

    contentItem: Item {
        implicitWidth: shown.leftPadding + Math.ceil(root.fitWidest ? root.widestTextWidth : chosenMetrics.advanceWidth)
        implicitHeight: shown.implicitHeight
        Text {
            id: shown
            objectName: "comboText"
            anchors.fill: parent
            leftPadding: 12
            text: root.displayText
            textFormat: Text.PlainText
            font: root.font
            elide: Text.ElideMiddle
            color: root.enabled ? root.Material.foreground : root.Material.hintTextColor
            verticalAlignment: Text.AlignVCenter
        }
    }

    delegate: MenuItem {
        id: entry
        required property int index
        required property var modelData
        width: ListView.view.width
        // A list of texts, or of objects whose `textRole` holds the text.
        text: root.textRole ? modelData[root.textRole] : modelData
        highlighted: root.highlightedIndex === index
        hoverEnabled: true
        Material.foreground: root.currentIndex === index ? ListView.view.contentItem.Material.accent
                                                          : ListView.view.contentItem.Material.foreground
        contentItem: Text {
            id: entryText
            text: entry.text
            textFormat: Text.PlainText
            font: entry.font
            elide: Text.ElideMiddle
            color: entry.Material.foreground
            verticalAlignment: Text.AlignVCenter
        }
        VlmPlainToolTip {
            visible: entry.hovered && entryText.truncated
            text: entry.text
        }
    }

    Component.onCompleted: {
        measureWidest()
        // Wider than the box, inside the window.
        popup.width = Qt.binding(() => {
            const window = root.Window.window
            const room = window ? window.width - 24 : root.popupMaximumWidth
            return Math.max(root.width, Math.min(root.popupMaximumWidth, room))
        })
    }
    Connections {
        target: root.popup
        function onAboutToShow() {
            const window = root.Window.window
            if (!window) return
            const left = root.mapToItem(null, 0, 0).x
            // Moved left as far as it takes to end inside the window.
            root.popup.x = Math.min(0, window.width - 12 - left - root.popup.width)
        }
    }
}
