import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import VlmKit
import Ombrix

// The collapsible group of MQTT 5 options, closed at first. It opens only
// while `enabled` (callers pass whether the open project speaks MQTT 5);
// disabled, its title is greyed with a hint below it. The options declared
// inside it are shown below the header while it is open.
ColumnLayout {
    id: root

    property string title
    // Whether the user opened the section; it shows its options only while
    // it is also enabled.
    property bool expanded: false
    readonly property bool open: expanded && enabled
    default property alias content: body.data
    readonly property alias header: header

    spacing: 0
    Layout.fillWidth: true

    function toggle() {
        if (!enabled) return
        expanded = !expanded
    }

    MouseArea {
        id: header
        objectName: "mqtt5SectionHeader"
        Layout.fillWidth: true
        implicitHeight: Math.max(40, headerColumn.implicitHeight)
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.toggle()

        ColumnLayout {
            id: headerColumn
            anchors.left: parent.left
            anchors.right: chevron.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            VlmPlainText {
                objectName: "mqtt5SectionTitle"
                Layout.fillWidth: true
                text: root.title
                font.pixelSize: 14
                font.weight: Font.Medium
                color: root.enabled ? root.VlmTheme.of.color("onSurface") : root.VlmTheme.of.color("disabled")
            }
            VlmPlainText {
                objectName: "mqtt5SectionHint"
                Layout.fillWidth: true
                visible: !root.enabled
                text: VlmTr.t("mqtt5section.disabled.hint")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: CustomTheme.secondaryText
            }
        }
        VlmIcon {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            codePoint: VlmIcons.codePoint(root.open ? "expand_less" : "expand_more")
            size: 24
            color: root.enabled ? root.VlmTheme.of.color("onSurface") : root.VlmTheme.of.color("disabled")
        }
    }

    ColumnLayout {
        id: body
        objectName: "mqtt5SectionBody"
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.alignment: Qt.AlignLeft | Qt.AlignTop
        visible: root.open
        spacing: 0
    }
}
