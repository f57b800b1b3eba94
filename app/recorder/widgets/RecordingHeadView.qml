import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VlmKit
import Ombrix

// The head of a recording: the title (selectable) with the facts beside it
// or under it when the width is short, the source line, and the filters as
// coloured chips (includes) and texts (excludes).
ColumnLayout {
    id: root

    // {title, facts, source, filters: [{filter, color, exclude}]}
    property var head: ({})

    spacing: 4

    Flow {
        id: titleFlow
        Layout.fillWidth: true
        spacing: 12
        // A name wider than the pane wraps rather than running off its edge.
        TextEdit {
            objectName: "headTitle"
            width: Math.min(implicitWidth, titleFlow.width)
            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            text: root.head.title || ""
            font.pixelSize: 22
            color: CustomTheme.primaryText
        }
        Text {
            objectName: "headFacts"
            height: 30
            verticalAlignment: Text.AlignBottom
            text: root.head.facts || ""
            font.pixelSize: 13
            color: CustomTheme.secondaryText
        }
    }
    Text {
        objectName: "headSource"
        visible: (root.head.source || "") !== ""
        Layout.fillWidth: true
        text: root.head.source || ""
        font.pixelSize: 13
        color: CustomTheme.secondaryText
        elide: Text.ElideRight
    }
    Flow {
        Layout.fillWidth: true
        spacing: 26
        rightPadding: 20
        visible: (root.head.filters || []).length > 0
        Repeater {
            model: (root.head.filters || []).filter(f => !f.exclude)
            delegate: FastTopicChip {
                required property var modelData
                height: 26
                width: textWidth
                topic: modelData.filter
                topicColor: modelData.color
            }
        }
        Repeater {
            model: (root.head.filters || []).filter(f => f.exclude)
            delegate: Text {
                required property var modelData
                height: 26
                verticalAlignment: Text.AlignVCenter
                text: VlmTr.t("recorder.excluding.label", [modelData.filter])
                font.pixelSize: 13
                color: CustomTheme.secondaryText
            }
        }
    }
}
