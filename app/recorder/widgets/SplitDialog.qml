import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The body of the split dialog: three ways to cut the selected recording,
// each usable only where it can apply. A tap on a usable line closes the
// dialog with its mode's name; Cancel closes it without one.
ColumnLayout {
    id: root
    objectName: "splitDialog"

    // The simple dialog around this body.
    property var dialog: null
    property int bookmarkCount: 0
    // The playhead in microseconds, below 0 when there is none.
    property real playheadMicros: -1
    property int topicCount: 0
    readonly property SplitChoices choices: choices

    signal chosen(string mode)

    function choose(line) {
        if (!choices.isEnabled(line)) return
        const mode = choices.modeName(line)
        root.chosen(mode)
        if (root.dialog) root.dialog.controller.closeWith(mode)
    }

    spacing: 0
    implicitWidth: 480

    SplitChoices {
        id: choices
        bookmarkCount: root.bookmarkCount
        playheadMicros: root.playheadMicros
        topicCount: root.topicCount
    }

    Repeater {
        model: [
            { icon: 0xE866, text: choices.bookmarksText },
            { icon: 0xE949, text: choices.playheadText },
            { icon: VlmIcons.codePoint("device_hub"), text: choices.topicsText }
        ]
        delegate: ItemDelegate {
            required property int index
            required property var modelData
            objectName: "splitOption" + index
            Layout.fillWidth: true
            enabled: choices.isEnabled(index)
            onClicked: root.choose(index)
            contentItem: RowLayout {
                spacing: 16
                VlmIcon {
                    codePoint: modelData.icon
                    opacity: parent.parent.enabled ? 0.87 : 0.38
                }
                Text {
                    Layout.fillWidth: true
                    text: modelData.text
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: parent.parent.enabled ? root.VlmTheme.of.color("onSurface") : root.VlmTheme.of.color("onSurfaceVariant")
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 16
        Item { Layout.fillWidth: true }
        OutlinedButton {
            objectName: "splitCancel"
            text: VlmTr.t("vlm.common.cancel")
            onClicked: if (root.dialog) root.dialog.controller.dismiss()
        }
    }
}
