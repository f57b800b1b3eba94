import QtQuick
import QtQuick.Controls
import VlmKit
import Ombrix

// A topic in its colour, as a raised chip: the topic (or one level of it),
// optionally its message count and the time of its last message, a paused or
// highlighted look and a delete icon. For few chips on screen (tree rows,
// subscriptions, the detail view); long lists draw lighter pills.
Item {
    id: root

    // The chip's background.
    property color topicColor: "black"
    // The text shown, and what `deleted` carries.
    property string topic
    // The message count as text, shown as "# <count>"; none when null,
    // undefined or empty.
    property var count: null
    // The last message's arrival (a date), shown as "HH:mm:ss"; none when
    // null or undefined.
    property var lastMessage: null
    property bool paused: false
    // Fills the width it is given and shows the topic alone.
    property bool expand: false
    property bool highlighted: false
    // Shows the delete icon; its owner handles onDeleted.
    property bool deletable: false
    // Shown when the pointer rests on the chip; nothing when empty.
    property string toolTipText
    // The widest the label gets unless the chip fills a given width: a longer
    // one (a topic may be 64 KB) is cut short with "…".
    property real maximumLabelWidth: 480

    // The delete icon was pressed.
    signal deleted(string topic)
    // The chip was pressed.
    signal pressed()

    // A chip that acts (a subscription) is reached by Tab and worked from
    // the keyboard: Space or Enter presses it, Delete deletes it.
    property bool keyboardOperable: false
    activeFocusOnTab: keyboardOperable
    Accessible.role: Accessible.Button
    Accessible.name: topic
    Keys.onPressed: function(event) {
        if (!root.keyboardOperable)
            return
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            root.pressed()
            event.accepted = true
        } else if (root.deletable && (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace)) {
            root.deleted(root.topic)
            event.accepted = true
        }
    }

    // Paused grey, else the lighter colour when highlighted, else the
    // topic's colour; the text reads on whichever it is.
    readonly property color effectiveColor: paused ? CustomTheme.custom.inactive
                                                   : (highlighted ? CustomTheme.lighten(topicColor) : topicColor)
    readonly property color foregroundColor: CustomTheme.getTextColor(effectiveColor)
    readonly property bool hasCount: count !== null && count !== undefined && String(count) !== ""
    readonly property bool hasTime: lastMessage !== null && lastMessage !== undefined && !isNaN(lastMessage)
    readonly property string label: {
        if (expand)
            return topic
        let parts = [topic]
        if (hasCount)
            parts.push("# " + count)
        if (hasTime)
            parts.push(Qt.formatDateTime(lastMessage, "HH:mm:ss"))
        return parts.join(" | ")
    }

    readonly property int horizontalPadding: 12
    readonly property int deleteIconSize: 18

    implicitWidth: horizontalPadding + Math.min(labelText.implicitWidth, maximumLabelWidth)
                   + (deletable ? 4 + deleteIconSize + 8 : (expand ? 4 : horizontalPadding))
    implicitHeight: expand ? labelText.implicitHeight + 16 : 32

    // Raised: a soft shadow below the chip.
    Rectangle {
        anchors.fill: body
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: body.radius
        color: "#33000000"
    }

    Rectangle {
        id: body
        objectName: "topicChipBody"
        anchors.fill: parent
        radius: 8
        color: root.effectiveColor
        opacity: mouse.pressed ? 0.85 : 1
    }

    Text {
        id: labelText
        objectName: "topicChipLabel"
        x: root.horizontalPadding
        anchors.verticalCenter: parent.verticalCenter
        width: root.expand ? root.width - x - (root.deletable ? 4 + root.deleteIconSize + 8 : 4)
                           : Math.min(implicitWidth, root.maximumLabelWidth)
        text: root.label
        textFormat: Text.PlainText
        color: root.foregroundColor
        font.pixelSize: 14
        font.weight: Font.Medium
        elide: Text.ElideRight
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.pressed()

        ToolTip.visible: root.toolTipText !== "" && containsMouse
        ToolTip.text: root.toolTipText
        ToolTip.delay: 500
    }

    VlmIcon {
        id: deleteIcon
        objectName: "topicChipDelete"
        visible: root.deletable
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        codePoint: 0xE5C9  // cancel, rounded
        size: root.deleteIconSize
        color: root.foregroundColor

        MouseArea {
            anchors.fill: parent
            anchors.margins: -4
            cursorShape: Qt.PointingHandCursor
            onClicked: root.deleted(root.topic)
        }
    }
}
